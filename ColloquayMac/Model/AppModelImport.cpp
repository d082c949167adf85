// The import actions of the application model: the file dialog, the candidates of a new
// import sheet and the import run behind its start button.

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/ImportService.h"
#include "ColloquayMac/Model/ModelLog.h"
#include "ColloquayMac/Model/ProjectResolution.h"
#include "ColloquayMac/Model/SettingsKeys.h"
#include "TovCore/Meeting/ImportNaming.h"
#include "TovCore/Support/Localized.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSettings>
#include <QWindow>

namespace tov {

void AppModel::setImportSheet(std::optional<ImportSheetState> state) {
  assign(m_importSheet, std::move(state), &AppModel::importSheetChanged);
}

void AppModel::setImportFileChooser(ChooseImportFiles chooser) {
  m_chooseImportFiles = std::move(chooser);
}

bool AppModel::hasAttachedSheet() {
  // Without a GUI application (the headless suite) no window can have a sheet.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
         QGuiApplication::modalWindow() != nullptr;
}

QString AppModel::importNameFilter() {
  // File dialogs match patterns by case on Linux; "MP3" files must show too.
  QStringList patterns;
  // Each extension goes in twice, so "mp3" yields "*.mp3 *.MP3". A mixed spelling such as "Mp3" is
  // not covered where case matters.
  for (const QStringList* extensions :
       {&ImportNaming::audioExtensions(), &ImportNaming::videoExtensions()}) {
    for (const QString& extension : *extensions)
      patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
  }
  return localized("音频或视频") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
         QLatin1Char(')');
}

void AppModel::presentImportPanel(const std::optional<QString>& projectID) {
  // The dialog does not open over an import sheet or another modal window. prepareImport checks
  // both again, because either can appear while the dialog is open.
  if (m_importSheet || hasAttachedSheet() || !m_chooseImportFiles)
    return;
  ChooseImportFiles chooser = m_chooseImportFiles;
  std::optional<QString> project = projectID;
  (void)chooseImportFiles(QPointer<AppModel>(this), chooser, project);
}

QCoro::Task<void> AppModel::chooseImportFiles(QPointer<AppModel> model, ChooseImportFiles chooser,
                                              std::optional<QString> projectID) {
  // An empty list is a cancelled dialog. The chooser is a by-value parameter and so lives until
  // this await is over.
  const QList<QUrl> files = co_await chooser();
  if (model && !files.isEmpty())
    model->prepareImport(files, projectID);
}

void AppModel::prepareImport(const QList<QUrl>& files, const std::optional<QString>& projectID) {
  if (m_importSheet || files.isEmpty() || hasAttachedSheet() || !m_environment.importer)
    return;
  // The configurations are brought up to date before presentCandidates uses them for the sheet's
  // defaults.
  refreshProviderConfigs();
  // The project given by the caller comes first, then the selected one, then the one used last.
  QString project = projectID.value_or(selectedProjectID().value_or(lastProjectID()));
  QList<QUrl> urls = files;
  (void)presentCandidates(QPointer<AppModel>(this), m_environment.importer, urls, project);
}

QCoro::Task<void> AppModel::presentCandidates(QPointer<AppModel> model,
                                              std::shared_ptr<ImportService> importer,
                                              QList<QUrl> files, QString projectID) {
  QList<ImportCandidate> candidates;
  try {
    candidates = co_await importer->makeCandidates(files);
  } catch (const std::exception& error) {
    // Only the end of the process stops it.
    qCWarning(modelLog) << "looking at the files to import stopped:" << error.what();
    co_return;
  }
  // A sheet shown meanwhile wins.
  if (!model || model->m_importSheet || candidates.isEmpty())
    co_return;
  ImportSheetState state;
  state.candidates = candidates;
  // With no projects loaded there is nothing to check the id against, so it is kept as it came.
  state.projectID =
      model->m_projects.isEmpty() ? projectID : resolveProjectID(projectID, model->m_projects);
  state.providerConfigID = model->defaultTranscriptionConfigID();
  state.useLibrary = defaultUseLibrary();
  // Outlines are offered, and switched on from the start, when at least one LLM configuration
  // exists.
  state.outlineEnabled = state.outlineAvailable = !model->llmConfigs().isEmpty();
  state.phase = ImportSheetState::Phase::confirming();
  model->setImportSheet(state);
}

void AppModel::startImport(std::int64_t vocabularyCount) {
  if (!m_importSheet || !m_importSheet->canStart() || !m_environment.importer)
    return;
  ImportSheetState state = *m_importSheet;
  QSettings defaults;
  defaults.setValue(SettingsKeys::lastProjectID(), state.projectID);
  // With an empty vocabulary the library switch has no effect, so its value is not stored and an
  // earlier choice is kept.
  if (vocabularyCount > 0)
    defaults.setValue(SettingsKeys::useLibrary(), state.useLibrary);

  const auto total = static_cast<int>(state.importableCandidates().size());
  // The sheet moves to the importing phase before the run starts, which makes closeImportSheet
  // refuse from then on.
  state.phase = ImportSheetState::Phase::importing(0, total);
  setImportSheet(state);

  // The provider id is read without a check here and relies on canStart() above. With a vocabulary
  // count of 0, useLibrary is passed as true even if the sheet says false.
  ImportSettings settings{.projectID = state.projectID,
                          .providerConfigID = *state.providerConfigID,
                          .useLibrary = vocabularyCount == 0 || state.useLibrary,
                          .outlineEnabled = state.outlineEnabled && state.outlineAvailable};
  (void)runImport(QPointer<AppModel>(this), m_environment.importer, state.candidates, settings);
}

QCoro::Task<void> AppModel::runImport(QPointer<AppModel> model,
                                      std::shared_ptr<ImportService> importer,
                                      QList<ImportCandidate> candidates, ImportSettings settings) {
  // Called on the service's thread; each value reaches the model as a queued call.
  ImportService::Progress progress = [model](int done, int total) {
    // The application object is the receiver, not the model, because the model may be gone when
    // the call is queued. The guarded pointer is then checked on the application's thread, where
    // the sheet can also be changed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model, done, total] {
          if (!model || !model->m_importSheet)
            return;
          ImportSheetState state = *model->m_importSheet;
          // The sheet is published only if advance accepts the values, so a rejected report causes
          // no change.
          if (state.advance(done, total))
            model->setImportSheet(state);
        },
        Qt::QueuedConnection);
  };
  // If the run throws, this stays empty: no meeting gets selected and finish receives no failures.
  ImportService::Outcome outcome;
  try {
    outcome = co_await importer->importCandidates(candidates, settings, progress);
  } catch (const std::exception& error) {
    // Only the end of the process stops a run; what was stored stays stored.
    qCWarning(modelLog) << "the import run stopped:" << error.what();
  }
  if (!model)
    co_return;
  // The last imported meeting is selected even if the sheet is no longer there.
  if (!outcome.meetingIDs.isEmpty())
    model->setSidebarSelections({SidebarItem::meeting(outcome.meetingIDs.last())});
  if (!model->m_importSheet)
    co_return;
  ImportSheetState state = *model->m_importSheet;
  // finish decides whether the sheet can close; otherwise it stays open with the updated state.
  if (state.finish(outcome.failures))
    model->setImportSheet(std::nullopt);
  else
    model->setImportSheet(state);
}

void AppModel::closeImportSheet() {
  // A running import keeps its sheet, and with it the block on starting another one; runImport
  // decides at the end whether to close it.
  if (m_importSheet && m_importSheet->phase.kind == ImportSheetState::Phase::Kind::importing)
    return;
  setImportSheet(std::nullopt);
}

} // namespace tov
