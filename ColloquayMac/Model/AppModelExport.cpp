// The export actions: opening the export sheet, keeping its file count current, choosing the
// folders, running the export and the texts of its result.

#include "ColloquayMac/Model/AppModel.h"

#include "ColloquayMac/Model/ExportFolderAccess.h"
#include "ColloquayMac/Model/ExportService.h"
#include "ColloquayMac/Model/ExportSourceLoader.h"
#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/Support/Async.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/Recording/RecordingPhase.h"
#include "TovEngine/Recording/RecordingSession.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace tov {
namespace {

QString exportFailed(const std::exception& error) {
  return localized("导出失败：") + describeError(error);
}

QString lastPathComponent(const QString& folder) {
  // cleanPath drops a trailing slash, after which fileName would otherwise be empty:
  // "/Volumes/Notes/" gives "Notes". The root folder itself still gives an empty name.
  return QFileInfo(QDir::cleanPath(folder)).fileName();
}

// The default export folder, or none when none is stored or it cannot be used now.
std::optional<QString> defaultExportFolder() {
  const QSettings defaults;
  return resolveExportFolderBookmark(defaults);
}

} // namespace

void AppModel::setExportSheet(std::optional<ExportSheetState> sheet) {
  assign(m_exportSheet, std::move(sheet), &AppModel::exportSheetChanged);
}

// The sheet is changed in place and the signal is sent whether or not a value differs. Without a
// sheet the edit is not run, so callers returning from an await need no check of their own.
void AppModel::editExportSheet(const std::function<void(ExportSheetState&)>& edit) {
  if (!m_exportSheet)
    return;
  edit(*m_exportSheet);
  Q_EMIT exportSheetChanged();
}

void AppModel::setExportFolderName(std::optional<QString> name) {
  assign(m_exportFolderName, std::move(name), &AppModel::exportFolderNameChanged);
}

void AppModel::setExportFolderChooser(ChooseExportFolder chooser) {
  m_chooseExportFolder = std::move(chooser);
}

void AppModel::setFileManagerReveal(RevealInFileManager reveal) {
  m_revealInFileManager = std::move(reveal);
}

// ---- Folders ----

QCoro::Task<std::optional<QString>> AppModel::pickExportFolder() {
  // A missing chooser looks the same to callers as a dialog the user cancelled.
  if (!m_chooseExportFolder)
    co_return std::nullopt;
  // The copy lives in the coroutine frame, so replacing the chooser while its dialog is open does
  // not destroy the function being run.
  const ChooseExportFolder chooser = m_chooseExportFolder;
  co_return co_await chooser();
}

QCoro::Task<std::optional<QString>> AppModel::chooseExportFolder() {
  const QPointer<AppModel> self(this);
  const std::optional<QString> folder = co_await pickExportFolder();
  if (!self || !folder)
    co_return std::nullopt;
  // The folder counts as chosen only once it is stored. If saving fails, the name stays as it was
  // and the caller gets none, which ends presentExportFor.
  try {
    QSettings defaults;
    saveDefaultExportFolder(defaults, *folder);
  } catch (const std::exception& error) {
    setErrorMessage(localized("保存导出文件夹失败：") + describeError(error));
    co_return std::nullopt;
  }
  setExportFolderName(lastPathComponent(*folder));
  co_return folder;
}

void AppModel::forgetExportFolder() {
  setErrorMessage(localized("导出文件夹不可用，请在设置中重新选择"));
  QSettings defaults;
  const QString stored = defaults.value(exportFolderKey()).toString();
  // A folder on a volume that is not mounted now comes back with the volume; the next
  // export asks for a folder all the same, and a new choice replaces it.
  if (stored.isEmpty() || forgetsDefaultExportFolder(exportFolderState(stored)))
    defaults.remove(exportFolderKey());
  else
    qCInfo(modelLog) << "keeping the default export folder" << stored << "while it is missing";
  // The name is cleared even when the stored folder is kept. presentExportFor reads a set name as
  // a known folder gone missing, so clearing it makes the next attempt ask for a folder instead of
  // repeating the error.
  setExportFolderName(std::nullopt);
}

// The choice is kept in the sheet alone; the stored default changes only if runExport is asked to
// make it so. If the sheet closed while the dialog was open, the choice is dropped.
QCoro::Task<void> AppModel::chooseOneOffExportFolder() {
  if (!m_exportSheet)
    co_return;
  const QPointer<AppModel> self(this);
  const std::optional<QString> folder = co_await pickExportFolder();
  if (!self || !folder)
    co_return;
  editExportSheet([&](ExportSheetState& sheet) {
    sheet.oneOffFolder = *folder;
    sheet.folderName = lastPathComponent(*folder);
  });
}

// ---- The sheet ----

QCoro::Task<void> AppModel::presentExport(const ExportEntry& entry) {
  ExportEntry copy = entry;
  // The entry is handed on by value, because the coroutine still needs it after the folder dialog,
  // when the caller's object may be gone.
  return presentExportFor(copy);
}

QCoro::Task<void> AppModel::presentExportFor(ExportEntry entry) {
  const QPointer<AppModel> self(this);
  std::optional<QString> folder = defaultExportFolder();
  if (!folder) {
    // A name without a usable folder means that a default was set earlier and cannot be reached
    // now, so the user is told and the export ends. With no name there was no default, and the
    // user is asked for one.
    if (m_exportFolderName) {
      forgetExportFolder();
      co_return;
    }
    folder = co_await chooseExportFolder();
    if (!self || !folder)
      co_return;
  }
  // Everything the worker needs is captured by value, including the database, so building the
  // sheet does not depend on the model.
  auto build = [entry, folderName = lastPathComponent(*folder),
                database = m_environment.engine->database()] {
    return ExportSheetState::make(entry, folderName, database);
  };
  std::optional<ExportSheetState> state;
  std::optional<QString> failure;
  try {
    state = co_await onWorkerThread(std::move(build));
  } catch (const std::exception& error) {
    failure = exportFailed(error);
  }
  if (!self)
    co_return;
  if (failure) {
    setErrorMessage(failure);
    co_return;
  }
  // The sheet has to be in place before the count starts, since refreshExportPlan does nothing
  // without one.
  setExportSheet(std::move(state));
  refreshExportPlan();
}

void AppModel::refreshExportPlan() {
  if (!m_exportSheet)
    return;
  QList<ExportRequest> requests = m_exportSheet->requests();
  // The number is raised before the empty case is handled, so that a count still running for an
  // earlier selection cannot overwrite the zero set below.
  const std::int64_t generation = nextExportPlanGeneration();
  if (requests.isEmpty()) {
    editExportSheet([](ExportSheetState& sheet) {
      sheet.fileCount = 0;
      sheet.isCounting = false;
    });
    return;
  }
  // runExport refuses to start while this flag is set, so an export cannot begin on the count of
  // an earlier selection.
  editExportSheet([](ExportSheetState& sheet) { sheet.isCounting = true; });
  (void)countExportFiles(QPointer<AppModel>(this), generation, std::move(requests));
}

// The count runs on a worker and comes back with the number it started under. The model is used
// before the await to reach the database and must be checked afterwards.
QCoro::Task<void> AppModel::countExportFiles(QPointer<AppModel> model, std::int64_t generation,
                                             QList<ExportRequest> requests) {
  auto count = [loader = ExportSourceLoader(model->m_environment.engine->database()), requests] {
    int total = 0;
    for (const ExportRequest& request : requests)
      total += loader.countFiles(request);
    return total;
  };
  std::optional<int> total;
  std::optional<QString> failure;
  try {
    total = co_await onWorkerThread(std::move(count));
  } catch (const std::exception& error) {
    failure = exportFailed(error);
  }
  // A result is used only if the model lives, the sheet is open and no newer plan exists. After
  // two quick changes numbered 3 and 4, the count for 3 is dropped and the flag stays set until 4
  // arrives.
  if (!model || model->m_exportPlanGeneration != generation || !model->m_exportSheet)
    co_return;
  // A selection that cannot be counted cannot be exported either, so the sheet closes and the
  // error takes its place.
  if (failure) {
    model->setExportSheet(std::nullopt);
    model->setErrorMessage(failure);
    co_return;
  }
  model->editExportSheet([&](ExportSheetState& sheet) {
    sheet.fileCount = total;
    sheet.isCounting = false;
  });
}

void AppModel::dismissExportSheet() {
  // During an export the sheet stays; runExport closes it when the run ends.
  if (m_exportSheet && m_exportSheet->isExporting)
    return;
  (void)nextExportPlanGeneration();
  // The plan number was raised just before this, so a count still running is also dropped if
  // another sheet opens before it finishes.
  setExportSheet(std::nullopt);
}

QCoro::Task<void> AppModel::runExport() {
  if (!m_exportSheet)
    co_return;
  // This reference points into the member and ends with the sheet. No await comes before its last
  // use, and the branches that close the sheet return at once.
  const ExportSheetState& sheet = *m_exportSheet;
  // The export needs a finished count of at least one file, a selection that is not empty and no
  // run in progress.
  if (sheet.isCounting || !sheet.fileCount || *sheet.fileCount < 1 || sheet.requests().isEmpty() ||
      sheet.isExporting)
    co_return;
  (void)nextExportPlanGeneration();
  // Only an active or stopping recording blocks the export; starting and monitoring do not.
  switch (m_session->phase().kind) {
  case RecordingPhase::Kind::recording:
  case RecordingPhase::Kind::stopping:
    setExportSheet(std::nullopt);
    setErrorMessage(localized("录音中暂不能导出"));
    co_return;
  case RecordingPhase::Kind::starting:
  case RecordingPhase::Kind::monitoring:
  case RecordingPhase::Kind::failed:
  case RecordingPhase::Kind::idle:
    break;
  }
  // The folder chosen for this export takes precedence over the stored default. With neither
  // usable, the sheet closes and forgetExportFolder reports it.
  std::optional<QString> folder = sheet.oneOffFolder;
  if (!folder)
    folder = defaultExportFolder();
  if (!folder) {
    setExportSheet(std::nullopt);
    forgetExportFolder();
    co_return;
  }
  // The wish to make the folder the default has meaning only with a one-off folder; otherwise the
  // default is already in use.
  const bool makesDefault = m_exportSheet->oneOffFolder && m_exportSheet->makeDefault;
  // From here to the end of the run, dismissExportSheet and a second runExport do nothing.
  editExportSheet([](ExportSheetState& state) { state.isExporting = true; });
  const QList<ExportRequest> requests = m_exportSheet->requests();
  const EngineEnvironment& engine = *m_environment.engine;
  const ExportService service(engine.database(), engine.rootDirectory());
  const QString target = *folder;
  const QPointer<AppModel> self(this);
  // The run saves the default folder on this thread; the settings object lives as long.
  QSettings defaults;
  std::optional<ExportOutcome> outcome;
  std::optional<QString> failure;
  try {
    outcome = co_await service.exportTask(requests, target, makesDefault ? &defaults : nullptr);
  } catch (const std::exception& error) {
    failure = exportFailed(error);
  }
  if (!self)
    co_return;
  // The sheet closes before an error or the result is set, so neither appears while it is still
  // open.
  setExportSheet(std::nullopt);
  if (failure) {
    setErrorMessage(failure);
    co_return;
  }
  // From what is stored now: a default that could not be saved leaves the old one's name.
  if (makesDefault)
    if (const std::optional<QString> stored = defaultExportFolder())
      setExportFolderName(lastPathComponent(*stored));
  setExportResult(std::move(outcome));
}

// ---- Texts ----

QString AppModel::exportButtonTitle(std::optional<int> fileCount) {
  if (!fileCount)
    return localized("导出");
  return localized("导出 %lld 个文件", *fileCount);
}

QString AppModel::exportSelectionTitle(qsizetype count) {
  return localized("导出 %lld 场会议…", count);
}

// There are three forms: a plain count when nothing failed, the first reason alone when nothing
// was written, and otherwise both counts with one line per failure. Five written and two failed
// give a heading and two lines.
QString AppModel::exportFailureText(const ExportOutcome& outcome) {
  if (outcome.failures.isEmpty())
    return localized("已导出 %lld 个文件", outcome.written.size());
  if (outcome.written.isEmpty())
    return localized("导出失败：") + outcome.failures.first().reason;
  QStringList lines;
  // Both values go into one arg call, which fills the places in a single pass, so a path that
  // itself contains "%2" is left as it is.
  for (const ExportFailure& failure : outcome.failures)
    lines << QCoreApplication::translate("Colloquay", "%1（%2）", "导出失败的文件：路径（原因）")
                 .arg(failure.path, failure.reason);
  return localized("已导出 %lld 个文件，%lld 个失败：", outcome.written.size(),
                   outcome.failures.size()) +
         QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

// Each part starts with its own line break, so the text can be appended directly to another; with
// nothing to report it is empty.
QString AppModel::exportCleanupText(const ExportOutcome& outcome) {
  const QString separator = QCoreApplication::translate("Colloquay", "、", "列表分隔符");
  QString text;
  if (!outcome.removed.isEmpty())
    text += QLatin1Char('\n') + localized("已清理 %lld 个改名前的旧文件", outcome.removed.size());
  if (!outcome.keptModified.isEmpty())
    text += QLatin1Char('\n') +
            localized("%lld 个改名前的旧文件你修改过，已保留：", outcome.keptModified.size()) +
            outcome.keptModified.join(separator);
  if (!outcome.overwrittenModified.isEmpty())
    text += QLatin1Char('\n') +
            localized("%lld 个你修改过的文件已被覆盖：", outcome.overwrittenModified.size()) +
            outcome.overwrittenModified.join(separator);
  return text;
}

QString AppModel::exportRevealTarget(const ExportOutcome& outcome) {
  QString path;
  if (!outcome.written.isEmpty())
    path = outcome.written.first();
  else if (!outcome.failures.isEmpty())
    path = outcome.failures.first().path;
  // Only the topmost item below the export folder is shown. A first path of
  // "Project/Meeting/notes.md" gives the "Project" folder; without any path the export folder
  // itself is used.
  const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (pieces.isEmpty())
    return outcome.rootPath;
  return QDir(outcome.rootPath).filePath(pieces.first());
}

void AppModel::revealExport(const ExportOutcome& outcome) {
  if (m_revealInFileManager)
    m_revealInFileManager(exportRevealTarget(outcome));
}

} // namespace tov
