#include "ColloquayMac/Model/AppDelegate.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/TerminationSignals.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/Recording/RecordingPhase.h"
#include "TovEngine/Recording/RecordingSession.h"

namespace tov {

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setModel(AppModel* model) {
  m_model = model;
}

QuitReply AppDelegate::requestQuit(QuitOrigin origin) {
  if (m_stage == Stage::quitting)
    return QuitReply::later; // the quit under way answers for this one too
  if (m_stage == Stage::asking && origin == QuitOrigin::user)
    return QuitReply::later; // the question is still open
  if (!m_model) {
    beginQuit();
    Q_EMIT quitMayProceed();
    return QuitReply::now;
  }
  switch (m_model->session().phase().kind) {
  case RecordingPhase::Kind::stopping:
    beginDeferredQuit();
    return QuitReply::later;
  case RecordingPhase::Kind::recording:
    // Neither the session's end nor a signal can wait for an answer: the recording is kept
    // by stopping it cleanly.
    if (origin != QuitOrigin::user || !confirmQuitWhileRecording) {
      beginDeferredQuit();
      return QuitReply::later;
    }
    {
      m_stage = Stage::asking;
      const QPointer<AppDelegate> self(this); // named: see the model's coroutines
      (void)askThenQuit(self);
    }
    return QuitReply::later;
  case RecordingPhase::Kind::starting:
  case RecordingPhase::Kind::monitoring:
  case RecordingPhase::Kind::failed:
  case RecordingPhase::Kind::idle:
    beginQuit();
    Q_EMIT quitMayProceed();
    return QuitReply::now;
  }
  return QuitReply::now;
}

QCoro::Task<void> AppDelegate::askThenQuit(QPointer<AppDelegate> self) {
  const std::function<QCoro::Task<bool>()> confirm = self->confirmQuitWhileRecording;
  const bool quit = co_await confirm();
  // A signal or the session's end may have started the quit meanwhile.
  if (!self || self->m_stage != Stage::asking)
    co_return;
  if (quit)
    self->beginDeferredQuit();
  else
    self->refuseQuit();
}

void AppDelegate::beginQuit() {
  m_stage = Stage::quitting;
  Q_EMIT quitBegan();
}

void AppDelegate::beginDeferredQuit() {
  beginQuit();
  const QPointer<AppDelegate> self(this);
  const QPointer<AppModel> model(m_model);
  (void)stopThenQuit(self, model);
}

QCoro::Task<void> AppDelegate::stopThenQuit(QPointer<AppDelegate> self, QPointer<AppModel> model) {
  // Stops a running recording, or only waits for a stop under way; a stop with capture
  // problems shows them on the model and still lets the application end.
  if (model)
    co_await model->stopRecordingAndWait();
  if (self)
    Q_EMIT self->quitMayProceed();
}

void AppDelegate::refuseQuit() {
  m_stage = Stage::running;
  const bool windowVisible = hasVisibleMainWindow && hasVisibleMainWindow();
  if (!windowVisible && reopenMainWindow)
    reopenMainWindow();
}

void AppDelegate::followTerminationSignals(const TerminationSignals& source) {
  connect(&source, &TerminationSignals::terminationRequested, this,
          [this] { (void)requestQuit(QuitOrigin::terminationSignal); });
}

bool AppDelegate::quitsAfterLastWindowClosed(bool hasSystemTray) {
  return !hasSystemTray;
}

bool AppDelegate::handleReopen(bool hasVisibleWindows) {
  if (!hasVisibleWindows && reopenMainWindow)
    reopenMainWindow();
  return true;
}

QString AppDelegate::quitWhileRecordingTitle() {
  return localized("正在录音");
}

QString AppDelegate::quitWhileRecordingText() {
  return localized("正在录音，退出将结束录音并保存已录内容。");
}

QString AppDelegate::quitWhileRecordingAcceptButton() {
  return localized("结束并退出");
}

QString AppDelegate::quitWhileRecordingCancelButton() {
  return localized("取消");
}

} // namespace tov
