// The export's part of the main window: the folder panel the model asks through, the export
// sheet shown while the model holds its state, and the result alert.

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/FileReveal.h"
#include "ColloquayMac/Sheets/ExportSheet.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Shell/FileChoice.h"
#include "TovCore/Support/Localized.h"

#include <QFileDialog>
#include <QPushButton>

namespace tov {

// Runs once from the constructor. The chooser and the reveal function are handed over before the
// signals are connected, and both updates then run by hand, because a sheet state or result the
// model already holds sends no change signal.
void ContentView::followExport() {
  m_model.setExportFolderChooser([this]() -> QCoro::Task<std::optional<QString>> {
    // Guarded because the window owns the panel and can delete it while the coroutine is
    // suspended.
    const QPointer<QFileDialog> panel = new QFileDialog(window());
    panel->setObjectName(QStringLiteral("exportFolderPanel"));
    panel->setWindowTitle(localized("选择导出文件夹（可以是 Obsidian 库）"));
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, localized("选择"));
    co_return co_await chooseOnePath(panel);
  });
  m_model.setFileManagerReveal(revealInFileManager);
  connect(&m_model, &AppModel::exportSheetChanged, this, &ContentView::updateExportSheet);
  connect(&m_model, &AppModel::exportResultChanged, this, &ContentView::updateExportResultAlert);
  updateExportSheet();
  updateExportResultAlert();
}

void ContentView::updateExportSheet() {
  if (!m_model.exportSheet()) {
    // done() ends the dialog without the closeEvent() and reject() that close() goes through. It
    // still emits finished, so dismissExportSheet() is also called when the model's state is
    // already gone.
    if (m_exportSheet)
      m_exportSheet->done(QDialog::Rejected);
    return;
  }
  if (m_exportSheet)
    return;
  m_exportSheet = new ExportSheet(m_model, window());
  m_exportSheet->setAttribute(Qt::WA_DeleteOnClose);
  // Closed by other means than the model (never while exporting: the sheet refuses).
  connect(m_exportSheet, &QDialog::finished, this, [this] { m_model.dismissExportSheet(); });
  m_exportSheet->open();
}

void ContentView::updateExportResultAlert() {
  const std::optional<ExportOutcome>& outcome = m_model.exportResult();
  if (!outcome) {
    if (m_exportResultAlert)
      m_exportResultAlert->close();
    return;
  }
  if (m_exportResultAlert)
    m_exportResultAlert->close();
  // A file that failed is a warning, also beside files that were written.
  const QMessageBox::Icon symbol =
      outcome->failures.isEmpty() ? QMessageBox::Information : QMessageBox::Warning;
  auto* alert = new QMessageBox(symbol, localized("导出结果"), QString(), QMessageBox::NoButton, window());
  alert->setObjectName(QStringLiteral("exportResultAlert"));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  setAlertText(*alert, localized("导出结果"),
               AppModel::exportFailureText(*outcome) + AppModel::exportCleanupText(*outcome));
  QPushButton* reveal = nullptr;
  if (!outcome->written.isEmpty()) {
    reveal = alert->addButton(localized("在文件管理器中显示"), QMessageBox::ActionRole);
    reveal->setObjectName(QStringLiteral("revealExport"));
  }
  QPushButton* ok = alert->addButton(localized("好"), QMessageBox::RejectRole);
  alert->setDefaultButton(ok);
  alert->setEscapeButton(ok);
  // A copy, because `outcome` refers into the model, whose result can be replaced or cleared while
  // the alert is up.
  const ExportOutcome shown = *outcome;
  // The window owns the alert, so it can outlive this view; `this` as context then drops the
  // connection.
  connect(alert, &QMessageBox::finished, this, [this, alert, reveal, shown] {
    // With nothing written `reveal` is null, and clickedButton() is null too when no button was
    // clicked; comparing alone would take that for a click.
    if (reveal && alert->clickedButton() == reveal)
      m_model.revealExport(shown);
    // Only the result shown here is cleared. When outcome B replaces A, closing A's alert runs
    // this with the model already holding B, which must stay for its own alert.
    if (m_model.exportResult() == shown)
      m_model.setExportResult(std::nullopt);
  });
  m_exportResultAlert = alert;
  alert->open();
}

} // namespace tov
