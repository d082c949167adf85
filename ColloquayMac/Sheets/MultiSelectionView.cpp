/*
 * Fills the page shown for a selection of several meetings with their number, a hint on changing
 * the selection and an export button. The meeting ids are the view's only data: setMeetingIDs
 * replaces them and update redraws the texts that depend on their number. The button hands the
 * current ids to the model, which presents the export, and is disabled while a recording runs or
 * stops.
 */
#include "ColloquayMac/Sheets/MultiSelectionView.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/ExportEntry.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/Recording/RecordingPhase.h"
#include "TovEngine/Recording/RecordingSession.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {
namespace {

constexpr int stackIconSize = 48;

} // namespace

MultiSelectionView::MultiSelectionView(AppModel& model, QStringList meetingIDs, QWidget* parent)
    : QWidget(parent), m_model(model), m_meetingIDs(std::move(meetingIDs)),
      m_icon(new QLabel(this)), m_title(plainLabel(QString(), this)), m_export(new QPushButton(this)) {
  setObjectName(QStringLiteral("multiSelectionView"));
  // Without this the widget would not paint the Window colour that updateBackground puts into its
  // palette.
  setAutoFillBackground(true);
  m_icon->setAlignment(Qt::AlignCenter);
  Icons::show(*m_icon, Icons::Symbol::stack, stackIconSize, Icons::secondaryColor);
  m_title->setObjectName(QStringLiteral("selectionTitle"));
  m_title->setAlignment(Qt::AlignCenter);
  m_title->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::title2));
  QLabel* hint = plainLabel(localized("按住 Ctrl 点选可以增减会议"), this);
  hint->setObjectName(QStringLiteral("selectionHint"));
  hint->setAlignment(Qt::AlignCenter);
  hint->setForegroundRole(QPalette::PlaceholderText);
  m_export->setObjectName(QStringLiteral("exportSelection"));
  // Reads the ids at the time of the click, so setMeetingIDs needs no new connection. The result
  // of presentExport is deliberately dropped.
  connect(m_export, &QPushButton::clicked, this,
          [this] { (void)m_model.presentExport(ExportEntry::meetings(m_meetingIDs)); });

  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(m_export);
  buttonRow->addStretch();
  auto* column = new QVBoxLayout(this);
  // With 2 parts of the spare height above and 3 below, the content sits a little above the
  // middle: of 100 spare pixels, 40 go above.
  column->addStretch(2);
  column->addWidget(m_icon);
  column->addSpacing(8);
  column->addWidget(m_title);
  column->addWidget(hint);
  column->addSpacing(12);
  column->addLayout(buttonRow);
  column->addStretch(3);

  connect(&m_model.session(), &RecordingSession::phaseChanged, this, &MultiSelectionView::update);
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          &MultiSelectionView::updateBackground);
  updateBackground();
  update();
}

MultiSelectionView::~MultiSelectionView() = default;

void MultiSelectionView::setMeetingIDs(QStringList meetingIDs) {
  m_meetingIDs = std::move(meetingIDs);
  update();
}

// Hides QWidget::update, which is not virtual: called on this class it rewrites the texts and the
// button, while a call through a QWidget pointer only schedules a repaint.
void MultiSelectionView::update() {
  m_title->setText(localized("已选择 %lld 场会议", m_meetingIDs.size()));
  m_export->setText(AppModel::exportSelectionTitle(m_meetingIDs.size()));
  m_export->setEnabled(!m_model.session().phase().isRecordingOrStopping());
}

void MultiSelectionView::updateBackground() {
  // Changes one role in a copy, so the other palette colours stay. The palette stores a fixed
  // colour that does not follow the theme, which is why this runs again on every appearance
  // change.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ColloquayTheme::current(ColloquayTheme::Color::background));
  setPalette(palette);
}

} // namespace tov
