/*
 * Builds a modal sheet in which a replacement can be previewed per meeting, narrowed down and then
 * applied. The constructor lays out the fixed parts, seeds the rule boxes from the state and calls
 * load(), which recomputes the previews and hands over to refresh(). Ticking a rule takes that
 * same path again, while ticking a meeting changes only the state and the confirm button. The
 * choices live in m_state and the open rows in m_expanded, never in the row widgets, because each
 * refresh builds those anew. Confirming reads the choices back out of m_state.
 */
#include "ColloquayMac/Knowledge/SyncPreviewSheet.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/CheckBoxIndent.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/DisclosureButton.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/SheetButtons.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/ReplacementService.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tov {
namespace {

constexpr int previewSheetWidth = 520;
constexpr int meetingListMinimumHeight = 220;
// Caps the preview, not the replacement: with 12 segment changes the first 5 are shown, while the
// plan handed on at confirmation still holds all 12.
constexpr int changedLinesShown = 5;

// Picks a palette role instead of a fixed colour, so the text follows the palette when the
// appearance changes.
void setSecondary(QWidget* widget) {
  widget->setForegroundRole(QPalette::PlaceholderText);
}

QLabel* styledLabel(const QString& text, ColloquayTheme::TextStyle style) {
  QLabel* label = plainLabel(text);
  label->setFont(ColloquayTheme::font(style));
  return label;
}

} // namespace

SyncPreviewSheet::SyncPreviewSheet(AppModel& model, SyncRequest request, QWidget* parent)
    : QDialog(parent), m_model(model) {
  setObjectName(QStringLiteral("syncPreviewSheet"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(previewSheetWidth);
  // Has to come before the widgets: the title and the rule boxes below read m_state.request, and
  // the parameter is moved from after this line.
  m_state.request = std::move(request);

  auto* column = new QVBoxLayout(this);
  column->setSpacing(12);
  QLabel* title = styledLabel(m_state.request.title, ColloquayTheme::TextStyle::headline);
  title->setObjectName(QStringLiteral("sheetTitle"));
  title->setWordWrap(true);
  column->addWidget(title);

  for (const SyncRuleOption& option : m_state.request.options) {
    auto* box = new QCheckBox(verbatimTitle(option.label));
    box->setObjectName(QStringLiteral("ruleOption"));
    // The seeding loop at the end of the constructor finds a box's rule through this property, so
    // it must hold the same id that m_state.enabled uses.
    box->setProperty("ruleID", option.id());
    // Captures the option by value, so the handler does not depend on the loop variable or on the
    // request's list. Any change of the rules changes the hits, hence a full load().
    connect(box, &QCheckBox::toggled, this, [this, option](bool on) {
      m_state.setEnabled(option, on);
      load();
    });
    column->addWidget(box);
  }
  column->addWidget(new Divider(Qt::Horizontal));

  m_libraryLine = styledLabel({}, ColloquayTheme::TextStyle::subheadline);
  m_libraryLine->setObjectName(QStringLiteral("libraryLine"));
  column->addWidget(m_libraryLine);

  m_meetingsHeading =
      styledLabel(localized("受影响的会议（可取消）"), ColloquayTheme::TextStyle::subheadline);
  m_meetingsHeading->setObjectName(QStringLiteral("meetingsHeading"));
  column->addWidget(m_meetingsHeading);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("meetingList"));
  scroll->setWidgetResizable(true);
  scroll->setMinimumHeight(meetingListMinimumHeight);
  auto* rows = new QWidget;
  m_meetingRows = new QVBoxLayout(rows);
  m_meetingRows->setSpacing(10);
  scroll->setWidget(rows);
  // Kept as the scroll area, not the inner widget, so that refresh() can hide the whole list,
  // frame included.
  m_meetingList = scroll;
  column->addWidget(scroll, 1);
  m_emptyText = styledLabel({}, ColloquayTheme::TextStyle::body);
  m_emptyText->setObjectName(QStringLiteral("emptyText"));
  setSecondary(m_emptyText);
  column->addWidget(m_emptyText);

  // Starts without a title, since refresh() sets both the title and the enabled state from
  // m_state.
  m_confirm = SheetButtons::add(*this, *column, QString()).confirm;
  connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });

  // Seeded once, then loaded: ticking the rules that start on must not load again per box.
  m_state.seedEnabled();
  for (QCheckBox* box : findChildren<QCheckBox*>(QStringLiteral("ruleOption"))) {
    const QSignalBlocker blocker(box);
    box->setChecked(m_state.enabled.contains(box->property("ruleID").toString()));
  }
  load();
}

SyncPreviewSheet::~SyncPreviewSheet() = default;

// A failed load is reported, yet refresh() still runs, so the widgets match whatever the state
// holds afterwards.
void SyncPreviewSheet::load() {
  if (!m_state.load(m_model.environment().engine->replacements()))
    m_model.setErrorMessage(localized("读取会议内容失败"));
  refresh();
}

// Brings every widget in line with m_state and rebuilds the meeting rows from nothing. Either the
// heading and list or the empty text is visible, never both. Anything a row must remember across a
// rebuild has to be stored outside it, as the inclusion and the open state are.
void SyncPreviewSheet::refresh() {
  m_libraryLine->setVisible(m_state.showsLibraryLine());
  m_libraryLine->setText(m_state.libraryLine());
  const bool hasPreviews = !m_state.previews.isEmpty();
  m_meetingsHeading->setVisible(hasPreviews);
  m_meetingList->setVisible(hasPreviews);
  m_emptyText->setVisible(!hasPreviews);
  m_emptyText->setText(m_state.emptyText());

  clearLayout(m_meetingRows);
  for (const MeetingSyncPreview& preview : m_state.previews) {
    const QString meetingID = preview.plan.meetingID;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("meetingRow"));
    row->setProperty("meetingID", meetingID);
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);

    auto* head = new QHBoxLayout;
    head->setSpacing(0);
    auto* box = new QCheckBox(verbatimTitle(preview.title));
    box->setObjectName(QStringLiteral("meetingCheck"));
    // Set before the handler is connected, so restoring a stored choice does not count as a user's
    // change.
    box->setChecked(m_state.isIncluded(meetingID));
    // Updates only the confirm button. The previews do not depend on which meetings are kept, and
    // a refresh() here would rebuild the rows while one of their own boxes is still sending its
    // signal.
    connect(box, &QCheckBox::toggled, this, [this, meetingID](bool on) {
      m_state.setIncluded(meetingID, on);
      m_confirm->setText(m_state.confirmTitle());
      m_confirm->setEnabled(m_state.canConfirm());
    });
    head->addWidget(box);
    if (!preview.projectName.isEmpty()) {
      QLabel* project = styledLabel(localized("（%@）", preview.projectName),
                                   ColloquayTheme::TextStyle::body);
      project->setObjectName(QStringLiteral("projectName"));
      setSecondary(project);
      head->addWidget(project);
    }
    head->addStretch();
    lines->addLayout(head);
    // The lines under the title start under its text, not under the check box.
    auto* under = new QVBoxLayout;
    under->setContentsMargins(checkBoxTextIndent(*box), 0, 0, 0);
    under->setSpacing(lines->spacing());
    lines->addLayout(under);

    QLabel* summary = styledLabel(hitSummary(preview.plan), ColloquayTheme::TextStyle::caption);
    summary->setObjectName(QStringLiteral("hitSummary"));
    setSecondary(summary);
    under->addWidget(summary);

    auto* disclosure = new DisclosureButton;
    disclosure->setObjectName(QStringLiteral("showChanges"));
    disclosure->setText(localized("查看"));
    disclosure->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
    under->addWidget(disclosure);
    auto* changes = new QWidget;
    changes->setObjectName(QStringLiteral("changes"));
    auto* changeLines = new QVBoxLayout(changes);
    changeLines->setContentsMargins(16, 0, 0, 0);
    changeLines->setSpacing(2);
    for (qsizetype i = 0; i < preview.plan.segmentChanges.size() && i < changedLinesShown; ++i) {
      QLabel* text =
          styledLabel(preview.plan.segmentChanges[i].text, ColloquayTheme::TextStyle::caption);
      text->setObjectName(QStringLiteral("changedLine"));
      text->setWordWrap(true);
      // Room for two wrapped lines plus 2 pixels: with a line spacing of 14 the limit is 30, and
      // longer text is cut off there.
      text->setMaximumHeight(2 * text->fontMetrics().lineSpacing() + 2);
      changeLines->addWidget(text);
    }
    // This line sits among the changes, so it shows only while they are open. It is added even
    // when the plan has no segment changes.
    if (preview.plan.noteHits >= 1) {
      QLabel* note = styledLabel(localized("纪要将生成新版本"), ColloquayTheme::TextStyle::caption);
      note->setObjectName(QStringLiteral("noteVersionLine"));
      setSecondary(note);
      changeLines->addWidget(note);
    }
    under->addWidget(changes);
    // Restores the state from before the rebuild, so a meeting that was open stays open after a
    // rule is ticked. As with the box above, this happens before the handler is connected.
    const bool open = m_expanded.contains(meetingID);
    disclosure->setChecked(open);
    changes->setVisible(open);
    // The raw pointer to changes holds because the button and that widget belong to the same row
    // and go away together.
    connect(disclosure, &DisclosureButton::toggled, this, [this, meetingID, changes](bool on) {
      if (on)
        m_expanded.insert(meetingID);
      else
        m_expanded.remove(meetingID);
      changes->setVisible(on);
    });
    m_meetingRows->addWidget(row);
  }
  // The stretch was cleared along with the rows, so it is added again on each rebuild; it keeps a
  // few rows at the top instead of spreading them out.
  m_meetingRows->addStretch();
  m_confirm->setText(m_state.confirmTitle());
  m_confirm->setEnabled(m_state.canConfirm());
}

// Checks canConfirm() itself, so a call that does not come from the enabled button cannot apply an
// empty choice. The request, rules and previews are passed on before accept() ends the sheet.
void SyncPreviewSheet::confirm() {
  if (!m_state.canConfirm())
    return;
  // The model writes on a worker thread and shows the outcome; the sheet closes at once.
  (void)m_model.applyNameReplacement(m_state.request, m_state.chosenRules(),
                                     m_state.selectedPreviews());
  accept();
}

} // namespace tov
