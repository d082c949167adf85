#pragma once

#include "ColloquayMac/Shell/UpdateDeferral.h"
#include "ColloquayMac/Shell/UpdateFramework.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include <QMessageBox>

namespace tov {

class RecordingSession;

// Keeps software updates away from a running recording. Scheduled background checks are
// refused before the privacy consent is stored and while a recording is in progress (the
// latter is owed and runs once the recording is over); a relaunch to install is postponed
// while recording and offered once the recording is over and a window can show the offer.
// "In progress" is the session's phase starting, recording or stopping.
//
// Main thread: the framework's delegate calls, the menu action, the alerts' answers and the
// reaction to each phase change.
class Updater : public QObject, public UpdateFramework::Delegate {
  Q_OBJECT
public:
  // Error codes of the refusals.
  static constexpr int refusedWhileRecording = 1;
  static constexpr int refusedWithoutConsent = 2;
  [[nodiscard]] static QString errorDomain();

  // Becomes the framework's delegate at once and follows the session's phase.
  Updater(RecordingSession& session, std::unique_ptr<UpdateFramework> framework,
          QObject* parent = nullptr);
  ~Updater() override;

  [[nodiscard]] UpdateFramework* controller() const { return m_controller.get(); }
  [[nodiscard]] const UpdateDeferral& deferral() const { return m_deferral; }
  [[nodiscard]] bool hasInstallHandler() const { return static_cast<bool>(m_installHandler); }
  [[nodiscard]] bool isWaitingForKeyWindow() const { return static_cast<bool>(m_keyWindowObserver); }
  // Whether "检查更新…" is enabled.
  [[nodiscard]] bool canCheckForUpdates() const;
  [[nodiscard]] bool isRecordingInProgress() const;

  // "检查更新…": the user-initiated check, or while recording the alert saying to wait.
  void checkForUpdates();

  [[nodiscard]] std::optional<UpdateFramework::Refusal>
  allowsCheck(UpdateFramework::CheckKind kind) override;
  [[nodiscard]] bool postponesRelaunch(std::function<void()> install) override;

  // The alert asking whether to install now, while shown (for the tests to answer).
  [[nodiscard]] QMessageBox* installOffer() const { return m_offer.data(); }

private:
  void resumeDeferred();
  void offerInstall();
  void waitForKeyWindow();
  void answerOffer(bool install);

  RecordingSession& m_session;
  std::unique_ptr<UpdateFramework> m_controller;
  UpdateDeferral m_deferral;
  std::function<void()> m_installHandler;
  QMetaObject::Connection m_keyWindowObserver;
  QPointer<QMessageBox> m_offer;
};

} // namespace tov
