// The pages and sheets of other areas that the main window shows. Each make* function is
// the one place where its view plugs in; until a view exists, a placeholder stands in.

#include "ColloquayMac/Library/LibraryView.h"
#include "ColloquayMac/Meeting/DeleteRecordingSheet.h"
#include "ColloquayMac/Meeting/MeetingDetailView.h"
#include "ColloquayMac/Meeting/RenameMeetingSheet.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Onboarding/OnboardingView.h"
#include "ColloquayMac/Recording/NewRecordingView.h"
#include "ColloquayMac/Recording/RecordingView.h"
#include "ColloquayMac/Sheets/ImportSheet.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Shell/PlaceholderPage.h"
#include "ColloquayMac/Sheets/MultiSelectionView.h"
#include "ColloquayMac/Sidebar/ProjectEditSheet.h"
#include "ColloquayMac/Sidebar/SidebarView.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>

namespace tov {

QWidget* ContentView::makeSidebar() {
  auto* sidebar = new SidebarView(m_model);
  connect(sidebar, &SidebarView::newRecordingRequested, this, &ContentView::showNewRecording);
  connect(sidebar, &SidebarView::settingsRequested, this, &ContentView::settingsRequested);
  // Files dropped on a project open the import sheet with that project chosen.
  connect(sidebar, &SidebarView::filesDropped, this,
          [this](const QList<QUrl>& files, const QString& projectID) {
            m_model.prepareImport(files, projectID);
          });
  connect(sidebar, &SidebarView::importPanelRequested, this,
          [this](const QString& projectID) { m_model.presentImportPanel(projectID); });
  connect(sidebar, &SidebarView::exportRequested, this,
          [this](const ExportEntry& entry) { (void)m_model.presentExport(entry); });
  return sidebar;
}

QWidget* ContentView::makePage(const DetailRoute& route) {
  switch (route.page) {
  case DetailRoute::Page::recording: {
    auto* page = new RecordingView(m_model, route.recording.meetingID, route.recording.mode,
                                   route.recording.startedAt, [this] { Q_EMIT settingsRequested(); });
    page->setStopping(route.isStopping);
    return page;
  }
  case DetailRoute::Page::multiSelection:
    return new MultiSelectionView(m_model, route.meetingIDs);
  case DetailRoute::Page::newRecording: {
    // The form opens the microphone for its meters only once a privacy consent is stored
    // (the onboarding sheet is up over it until then). Its "新建项目…" opens the sidebar's
    // project sheet, and the project it makes becomes the form's.
    auto form = std::make_shared<QPointer<NewRecordingView>>();
    auto createProject = [this, form] {
      if (!*form)
        return;
      auto* sheet = new ProjectEditSheet(m_model, std::nullopt, *form);
      sheet->setAttribute(Qt::WA_DeleteOnClose);
      connect(sheet, &ProjectEditSheet::saved, *form, &NewRecordingView::projectCreated);
      sheet->open();
    };
    *form = new NewRecordingView(
        m_model, NewRecordingView::Actions{.openSettings = [this] { Q_EMIT settingsRequested(); },
                                           .createProject = createProject});
    return *form;
  }
  case DetailRoute::Page::meeting:
    return new MeetingDetailView(m_model, route.meetingID, [this] { Q_EMIT settingsRequested(); });
  case DetailRoute::Page::library:
    // Still the page on show: a switch of project carries the todo filters over.
    return new LibraryView(m_model, route.projectID, route.libraryKind,
                           qobject_cast<const LibraryView*>(m_page));
  }
  return new QWidget;
}

QDialog* ContentView::makeRenameSheet() {
  return new RenameMeetingSheet(m_model, *m_model.renameRequest(), window());
}

QDialog* ContentView::makeDeletionSheet() {
  return new DeleteRecordingSheet(m_model, window());
}

QDialog* ContentView::makeImportSheet() {
  return new ImportSheet(m_model, [this] { Q_EMIT settingsRequested(); }, window());
}

QDialog* ContentView::makeOnboardingSheet(bool skipsServices) {
  return new OnboardingView(m_model, skipsServices, [this] { finishOnboarding(); }, window());
}

} // namespace tov
