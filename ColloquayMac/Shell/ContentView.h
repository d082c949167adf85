#pragma once

#include "ColloquayMac/Shell/DetailRoute.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractAnimation;
class QGraphicsOpacityEffect;
class QSplitter;
class QVBoxLayout;

namespace tov {

class AppModel;
class UndoToastView;

// The main window's content: the sidebar beside the detail column, whose page follows the
// recording phase and the sidebar selection (DetailRoute), with the service strip above it
// while no transcription service is configured; the undo banner over the bottom edge; the
// error alert "出错了"; the rename, recording-deletion, import and onboarding sheets; the
// file dialog of the import; and the drop target for files to import. The pages and sheets of other areas plug in through the
// make* functions of ContentViewPages.cpp. Main thread; the model outlives the view.
class ContentView : public QWidget {
  Q_OBJECT
public:
  static constexpr int sidebarMinimumWidth = 220;
  static constexpr int sidebarIdealWidth = 260;

  explicit ContentView(AppModel& model, QWidget* parent = nullptr);
  ~ContentView() override;

  [[nodiscard]] const DetailRoute& route() const { return m_route; }
  [[nodiscard]] QWidget* page() const { return m_page; }
  [[nodiscard]] bool isShowingNewRecording() const { return m_showingNewRecording; }
  [[nodiscard]] const std::optional<ActiveRecordingInfo>& activeRecording() const {
    return m_activeRecording;
  }
  [[nodiscard]] bool isShowingOnboarding() const { return m_onboarding != nullptr; }
  // A window-modal sheet of this window is up.
  [[nodiscard]] bool hasOpenSheet() const;
  [[nodiscard]] QMessageBox* errorAlert() const { return m_errorAlert; }
  [[nodiscard]] QDialog* exportSheet() const { return m_exportSheet; }
  [[nodiscard]] QMessageBox* exportResultAlert() const { return m_exportResultAlert; }
  [[nodiscard]] UndoToastView* undoBanner() const { return m_undoBanner; }
  [[nodiscard]] QWidget* serviceStrip() const { return m_serviceStrip; }

  // The sidebar's new-recording actions: the selection emptied and the form asked for.
  void showNewRecording();
  // Shows the onboarding sheet again (the privacy pane's request).
  void showOnboarding();
  // The window has put a page of its own in this view's place for good (the store turned out
  // damaged): the error alert closes, and the messages that would open it are only logged,
  // since the page says what is wrong.
  void stopErrorAlerts();

  // The file URLs among `urls`, in their order.
  [[nodiscard]] static QList<QUrl> fileURLsOnly(const QList<QUrl>& urls);

Q_SIGNALS:
  // "去设置" of the service strip.
  void settingsRequested();
  // Files dropped on the window while no sheet is up; they go to the model's import.
  void importRequested(const QList<QUrl>& files);

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  // Reactions to the model.
  void selectionChanged();
  void phaseChanged();
  void reroute();
  void routeOnce();
  void updateServiceStrip();
  void updateUndoBanner();
  void updateErrorAlert();
  void updateRenameSheet();
  void updateDeletionSheet();
  void updateImportSheet();
  // The export sheet and its result alert, and the model's folder panel (ContentViewExport.cpp).
  void followExport();
  void updateExportSheet();
  void updateExportResultAlert();
  void placeUndoBanner();
  [[nodiscard]] QRect undoBannerRect() const;
  // Moves the banner in from, or out to, the bottom edge while fading it.
  void animateUndoBanner(bool in);

  // The views of other areas (ContentViewPages.cpp).
  [[nodiscard]] QWidget* makeSidebar();
  [[nodiscard]] QWidget* makePage(const DetailRoute& route);
  [[nodiscard]] QDialog* makeRenameSheet();
  [[nodiscard]] QDialog* makeDeletionSheet();
  [[nodiscard]] QDialog* makeImportSheet();
  [[nodiscard]] QDialog* makeOnboardingSheet(bool skipsServices);
  void finishOnboarding();
  // The diagrams' drawing page started ahead of the first diagram shown.
  void startDiagramsAhead();

  AppModel& m_model;
  bool m_showingNewRecording = true;
  std::optional<ActiveRecordingInfo> m_activeRecording;
  DetailRoute m_route;
  // Building a page can change what the column shows (the new form starts monitoring, which
  // changes the phase): such a nested reroute waits until the page being built is in place.
  bool m_rerouting = false;
  bool m_rerouteAgain = false;

  QSplitter* m_split;
  QWidget* m_detail;
  QVBoxLayout* m_detailColumn;
  QWidget* m_serviceStrip;
  QWidget* m_page = nullptr;
  UndoToastView* m_undoBanner;
  QGraphicsOpacityEffect* m_undoBannerOpacity;
  QPointer<QAbstractAnimation> m_undoBannerAnimation;
  // The toast on screen: a new one (another id) comes in with the transition again.
  std::optional<QUuid> m_shownToastID;
  QPointer<QMessageBox> m_errorAlert;
  bool m_errorAlertsStopped = false;
  QPointer<QDialog> m_renameSheet;
  QPointer<QDialog> m_deletionSheet;
  QPointer<QDialog> m_importSheet;
  QPointer<QDialog> m_onboarding;
  QPointer<QDialog> m_exportSheet;
  QPointer<QMessageBox> m_exportResultAlert;
};

} // namespace tov
