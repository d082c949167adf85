/*
 * Shows one meeting's outline and offers the actions that fit its state. The outline stream, the
 * model's signals and setSnapshot() all lead to refresh(), which computes one OutlinePanelMode and
 * derives the header, the buttons and the placeholder from it. Until the stream's first value or
 * error the tab stays on its waiting page. The buttons change nothing here themselves: they call
 * the model or emit a signal, and the display follows when refresh() runs again.
 */
#include "ColloquayMac/Outline/OutlineTab.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Outline/OutlineListView.h"
#include "ColloquayMac/Outline/OutlinePanelMode.h"
#include "ColloquayMac/Outline/OutlineViewParts.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/DestructiveChoice.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/ErrorText.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tov {

OutlineTab::OutlineTab(AppModel& model, const MeetingSnapshot& snapshot, QWidget* parent)
    : QWidget(parent), m_model(model), m_snapshot(snapshot) {
  // refresh() picks the pages by index, so the order of adding counts: 0 is the waiting page, 1
  // the loaded one.
  m_pages = new QStackedLayout(this);

  // Before the first value: only a small spinning indicator.
  auto* waiting = new QWidget(this);
  auto* waitingLayout = new QVBoxLayout(waiting);
  m_progress = new BusyIndicator(waiting);
  m_progress->setObjectName(QStringLiteral("outlineLoading"));
  waitingLayout->addWidget(m_progress, 0, Qt::AlignCenter);
  m_pages->addWidget(waiting);

  auto* loaded = new QWidget(this);
  auto* layout = new QVBoxLayout(loaded);
  layout->setSpacing(8);
  auto* header = new QHBoxLayout;
  m_status = plainLabel(QString(), loaded);
  m_status->setObjectName(QStringLiteral("outlineStatus"));
  m_status->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  // The application palette's secondary text, so the line follows the appearance.
  m_status->setForegroundRole(QPalette::PlaceholderText);
  header->addWidget(m_status, 0, Qt::AlignVCenter);
  header->addStretch();
  m_buttons = new QHBoxLayout;
  header->addLayout(m_buttons);
  layout->addLayout(header);
  // False, as this list shows a stored outline and is not to scroll to the newest topic when their
  // number changes.
  m_list = new OutlineListView(false, loaded);
  connect(m_list, &OutlineListView::topicSelected, this, &OutlineTab::jumpRequested);
  layout->addWidget(m_list, 1);
  m_placeholder = makeOutlinePlaceholder(loaded, &m_placeholderTitle);
  layout->addWidget(m_placeholder, 1);
  m_pages->addWidget(loaded);

  connect(&model, &AppModel::outlineActivityChanged, this, &OutlineTab::refresh);
  connect(&model, &AppModel::providerConfigsChanged, this, &OutlineTab::refresh);
  subscribe();
  refresh();
}

// The follower's callbacks use this object, so following ends before the members are destroyed.
OutlineTab::~OutlineTab() { m_outlineFollower.stop(); }

void OutlineTab::setSnapshot(const MeetingSnapshot& snapshot) {
  // Compared before the assignment below, which overwrites the old id. Other changes to the same
  // meeting keep the running subscription.
  const bool otherMeeting = snapshot.meeting.id != m_snapshot.meeting.id;
  m_snapshot = snapshot;
  if (otherMeeting)
    subscribe();
  refresh();
}

void OutlineTab::subscribe() {
  // The lambda takes its own copy of the id, so a later snapshot cannot change what this
  // subscription reads.
  const QString meetingID = m_snapshot.meeting.id;
  m_outlineFollower.follow(
      this, m_model.environment().engine->database(),
      [meetingID](const AppDatabase& store) { return store.observeStoredOutline(meetingID); },
      [this](std::optional<StoredOutline> outline) {
        m_outline = std::move(outline);
        m_loaded = true;
        refresh();
      },
      [this](const std::exception& error) {
        // An error ends the waiting page too, or the indicator would spin on. m_outline keeps the
        // value it had, and the error goes to the model for display.
        m_loaded = true;
        refresh();
        m_model.setErrorMessage(tr("读取大纲失败：") + describeError(error));
      });
}

void OutlineTab::refresh() {
  m_pages->setCurrentIndex(m_loaded ? 1 : 0);
  if (!m_loaded)
    return;
  const OutlinePanelMode mode =
      OutlinePanelMode::make(m_snapshot, m_outline,
                             meetingOutlineActivity(m_model, m_snapshot.meeting.id),
                             m_model.llmConfigs().size());
  m_status->setText(mode.statusText());
  rebuildButtons(mode);
  showTopicsOrPlaceholder(*m_list, *m_placeholder, m_outline);
  m_placeholderTitle->setText(mode.emptyTitle());
  // This needs the placeholder's state from showTopicsOrPlaceholder() above. isHidden() tells
  // whether the placeholder itself was hidden; isVisible() would also be false while the whole tab
  // is not on screen, and the line would show twice.
  m_status->setVisible(m_placeholder->isHidden() || mode.headerAddsToPlaceholder());
}

void OutlineTab::rebuildButtons(const OutlinePanelMode& mode) {
  // takeAt() only removes the item from the layout: the item and its button are then ours to
  // delete, and deleting the item alone would leave the button standing.
  while (QLayoutItem* item = m_buttons->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Captured by value in the actions below, so each button acts on the meeting it was made for.
  const QString meetingID = m_snapshot.meeting.id;
  const auto add = [this](const QString& name, const QString& text, auto action) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, action);
    m_buttons->addWidget(button);
    button->show();  // at once, not on the layout's next pass: the header is whole now
  };
  switch (mode.kind()) {
  case OutlinePanelMode::Kind::working:
    add(QStringLiteral("cancelOutlineButton"), tr("取消"),
        [this, meetingID] { m_model.cancelOutline(meetingID); });
    break;
  case OutlinePanelMode::Kind::partial:
    // False completes the outline that is there; the confirmed regeneration below is the one call
    // that passes true.
    add(QStringLiteral("completeOutlineButton"), tr("补完大纲"),
        [this, meetingID] { m_model.runOutline(meetingID, false); });
    add(QStringLiteral("regenerateOutlineButton"), tr("重新生成"), [this] { confirmRegenerate(); });
    break;
  case OutlinePanelMode::Kind::waitingTranscription:
  case OutlinePanelMode::Kind::noContent:
    break;
  case OutlinePanelMode::Kind::noLLMConfig:
    add(QStringLiteral("openSettingsButton"), tr("打开设置"), [this] { Q_EMIT settingsRequested(); });
    break;
  case OutlinePanelMode::Kind::notGenerated:
    add(QStringLiteral("generateOutlineButton"), tr("生成大纲"),
        [this, meetingID] { m_model.runOutline(meetingID, false); });
    break;
  case OutlinePanelMode::Kind::complete:
    add(QStringLiteral("regenerateOutlineButton"), tr("重新生成"), [this] { confirmRegenerate(); });
    break;
  }
}

void OutlineTab::confirmRegenerate() {
  // One confirmation at a time: a second click while the box is open does nothing.
  if (m_confirmation)
    return;
  auto* box = new QMessageBox(QMessageBox::Question, tr("重新生成大纲？"), QString(),
                              QMessageBox::NoButton, this);
  setAlertText(*box, tr("现有大纲会被清空，按全部转写重新整理。"));
  // Closing deletes the box, which sets the QPointer m_confirmation to null and so allows the next
  // confirmation.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  QPushButton* regenerate =
      DestructiveChoice::add(*box, tr("清空并重新生成"), QStringLiteral("confirmRegenerateButton"),
                             tr("取消"), QStringLiteral("cancelRegenerateButton"))
          .action;
  // Taken when the box opens: if the tab moves to another meeting meanwhile, the answer still
  // applies to the one that was asked about.
  const QString meetingID = m_snapshot.meeting.id;
  connect(regenerate, &QPushButton::clicked, this,
          [this, meetingID] { m_model.runOutline(meetingID, true); });
  m_confirmation = box;
  // open() returns at once, so the rest of the work happens in the clicked connection above.
  box->open();
}

} // namespace tov
