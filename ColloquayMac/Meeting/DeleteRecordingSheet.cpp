/*
 * Asks before a meeting's audio is deleted and hands the work to the model. The constructor lays
 * out the controls, gives the model a function that opens the save panel, and connects the signals
 * to refresh(), which derives the busy state from the model's deleting flag. Confirming passes the
 * check box's value to the model, which can call back for a path through askWhereTheCopyGoes().
 */
#include "ColloquayMac/Meeting/DeleteRecordingSheet.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/FileChoice.h"
#include "TovCore/Support/Localized.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {
namespace {

constexpr int deleteSheetWidth = 380;

// The save panel for the copy, over `parent`; none when cancelled or when the sheet is gone.
QCoro::Task<std::optional<QString>> askWhereTheCopyGoes(QPointer<QWidget> parent,
                                                        PendingRecordingDeletion deletion) {
  // Tracked by QPointer because the model calls this later, when the sheet may already be
  // destroyed.
  if (!parent)
    co_return std::nullopt;
  const QPointer<QFileDialog> panel = new QFileDialog(parent);
  panel->setObjectName(QStringLiteral("audioExportPanel"));
  panel->setWindowTitle(localized("导出原音频"));
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setNameFilter(localized("MPEG-4 音频 (*.m4a)"));
  // Added when the typed name has no suffix: "talk" is returned as "talk.m4a".
  panel->setDefaultSuffix(QStringLiteral("m4a"));
  panel->selectFile(AppModel::suggestedAudioExportFileName(deletion));
  co_return co_await chooseOnePath(panel);
}

} // namespace

DeleteRecordingSheet::DeleteRecordingSheet(AppModel& model, QWidget* parent)
    : QDialog(parent), m_model(model), m_exportFirst(new QCheckBox(localized("先导出原音频"))),
      m_busy(new QWidget), m_busyText(new QLabel), m_cancel(new QPushButton(localized("取消"))),
      m_delete(new QPushButton(localized("删除录音"))) {
  setObjectName(QStringLiteral("deleteRecordingSheet"));
  setWindowTitle(localized("删除录音"));
  setFixedWidth(deleteSheetWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  auto* headline = new QLabel(localized("删除这场会议的录音？"));
  headline->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::headline));
  column->addWidget(headline);
  auto* explanation = new QLabel(localized("删除后无法回放原声，转写、纪要、大纲和沉淀都会保留。"));
  explanation->setWordWrap(true);
  explanation->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(explanation);
  m_exportFirst->setObjectName(QStringLiteral("exportFirst"));
  column->addWidget(m_exportFirst);

  auto* row = new QHBoxLayout;
  m_busy->setObjectName(QStringLiteral("busyRow"));
  auto* busy = new QHBoxLayout(m_busy);
  busy->setContentsMargins(0, 0, 0, 0);
  busy->addWidget(new BusyIndicator);
  m_busyText->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  m_busyText->setForegroundRole(QPalette::PlaceholderText);
  busy->addWidget(m_busyText);
  row->addWidget(m_busy);
  row->addStretch(1);
  m_cancel->setObjectName(QStringLiteral("cancelButton"));
  m_delete->setObjectName(QStringLiteral("deleteButton"));
  // A destructive confirmation: Return presses nothing.
  m_cancel->setAutoDefault(false);
  m_delete->setAutoDefault(false);
  ColloquayTheme::showTextIn(*m_delete, ColloquayTheme::SystemColor::red);
  row->addWidget(m_cancel);
  row->addWidget(m_delete);
  column->addLayout(row);

  connect(m_cancel, &QPushButton::clicked, this, &DeleteRecordingSheet::reject);
  connect(m_delete, &QPushButton::clicked, this, [this] {
    // Runs to its end without the sheet; the model clears the request, which closes it.
    (void)m_model.confirmRecordingDeletion(m_exportFirst->isChecked());
  });
  connect(m_exportFirst, &QCheckBox::toggled, this, &DeleteRecordingSheet::refresh);
  connect(&model, &AppModel::isDeletingRecordingChanged, this, &DeleteRecordingSheet::refresh);
  // The function is not withdrawn when the sheet is destroyed, so it captures a QPointer and not
  // `this`.
  model.setAudioExportDestinationChooser(
      [sheet = QPointer<QWidget>(this)](PendingRecordingDeletion deletion) {
        return askWhereTheCopyGoes(sheet, std::move(deletion));
      });
  // Sets the first state: without it the busy row would show before any deletion runs.
  refresh();
}

DeleteRecordingSheet::~DeleteRecordingSheet() = default;

// isVisibleTo() asks whether the row would show if the sheet did, so the answer is right even
// while the sheet itself is not on screen.
QString DeleteRecordingSheet::busyText() const {
  return m_busy->isVisibleTo(this) ? m_busyText->text() : QString();
}

// The deleting check comes first: a run in progress must keep its pending deletion. Otherwise the
// request is dropped before the dialog closes, so the model is not left with a deletion nobody is
// asking about.
void DeleteRecordingSheet::reject() {
  if (m_model.isDeletingRecording())
    return;
  m_model.setPendingRecordingDeletion(std::nullopt);
  QDialog::reject();
}

// Runs on construction, on each toggle and when the model's deleting flag changes. The text is set
// even while the row is hidden, so it already matches the check box when a run makes the row
// visible.
void DeleteRecordingSheet::refresh() {
  const bool deleting = m_model.isDeletingRecording();
  m_exportFirst->setEnabled(!deleting);
  m_cancel->setEnabled(!deleting);
  m_delete->setEnabled(!deleting);
  m_busy->setVisible(deleting);
  // The label follows the toggle for the whole run, the deletion included.
  m_busyText->setText(m_exportFirst->isChecked() ? localized("正在导出…") : localized("正在删除…"));
}

} // namespace tov
