#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace tov {

class AppModel;
class TerminationSignals;

// Where a request to quit came from.
enum class QuitOrigin {
  user,              // the quit command, the tray menu, or the last window closed without a tray
  sessionEnd,        // the desktop session is logging out or shutting down
  terminationSignal, // SIGTERM or SIGINT
};

// How a quit request is answered. A refusal comes later, from the user's answer: then no
// quitMayProceed() follows and the recording goes on.
enum class QuitReply {
  now,   // nothing needs stopping: quitMayProceed() has been emitted already
  later, // a recording is being stopped, or the user is being asked first
};

// Keeps a running recording safe when the application is asked to end: a quit while
// recording asks the user first (only a quit the user asked for; the session's end and a
// termination signal cannot wait for an answer), then stops the recording and lets the
// application end only once the meeting is finishing and its last chunk rows are stored.
// Also decides that closing the last window keeps a tray-held application running, and
// brings the main window back on a reopen.
//
// Main thread only. Knows the model through setModel() and the windows only through the
// functions the shell sets; the shell ends its event loop on quitMayProceed().
class AppDelegate : public QObject {
  Q_OBJECT

public:
  explicit AppDelegate(QObject* parent = nullptr);
  ~AppDelegate() override;

  // Asks whether to quit while recording, without blocking (a dialog opened with open());
  // true means quit. None: quit without asking (the recording is still stopped first).
  std::function<QCoro::Task<bool>()> confirmQuitWhileRecording;
  // Opens the main window; none until the main window has been shown once.
  std::function<void()> reopenMainWindow;
  // Whether a main window is visible now; none counts as no visible window.
  std::function<bool()> hasVisibleMainWindow;

  // Set by the start-up once the model exists; the delegate does not own it. Before, every
  // quit goes at once.
  void setModel(AppModel* model);
  [[nodiscard]] AppModel* model() const { return m_model; }

  // Decides a quit request. By the model's recording phase: starting, monitoring, failed,
  // idle (or no model) quit now; stopping waits for the stop; recording asks first (user
  // origin) and then stops and waits, or, refused, keeps running and reopens the main window
  // when none is visible. A request while a quit is already under way or a question is open
  // joins it (later). quitMayProceed() is emitted exactly once per quit that goes ahead.
  QuitReply requestQuit(QuitOrigin origin);
  // Quits with QuitOrigin::terminationSignal on each signal `source` reports.
  void followTerminationSignals(const TerminationSignals& source);
  // Closing the last window quits only where there is no tray to keep the application in
  // reach; the shell then calls requestQuit(QuitOrigin::user).
  [[nodiscard]] static bool quitsAfterLastWindowClosed(bool hasSystemTray);
  // A reopen (a second launch, the tray's show item): opens the main window when none is
  // visible. Always true.
  bool handleReopen(bool hasVisibleWindows);
  // A quit is going ahead (its recording may still be stopping).
  [[nodiscard]] bool isQuitting() const { return m_stage == Stage::quitting; }

  // The texts of the question asked while recording: title, text and the two buttons.
  [[nodiscard]] static QString quitWhileRecordingTitle();
  [[nodiscard]] static QString quitWhileRecordingText();
  [[nodiscard]] static QString quitWhileRecordingAcceptButton();
  [[nodiscard]] static QString quitWhileRecordingCancelButton();

Q_SIGNALS:
  // A quit goes ahead, now or once its recording has stopped; at most once.
  void quitBegan();
  // The application may end now: the shell quits its event loop.
  void quitMayProceed();

private:
  enum class Stage { running, asking, quitting };

  static QCoro::Task<void> askThenQuit(QPointer<AppDelegate> self);
  static QCoro::Task<void> stopThenQuit(QPointer<AppDelegate> self, QPointer<AppModel> model);
  void beginQuit();
  void beginDeferredQuit();
  void refuseQuit();

  QPointer<AppModel> m_model;
  Stage m_stage = Stage::running;
};

} // namespace tov
