/*
 * Keeps update checks and relaunches out of a running recording. It answers the framework's
 * questions before either one; a background check refused for a recording and a postponed install
 * are noted in m_deferral, the install's function in m_installHandler. Phase changes lead to
 * resumeDeferred(), which, once the session is no longer busy, offers the install or runs the
 * skipped check. An offer needs an active window; without one the next window to take the focus
 * starts resumeDeferred() again. The framework may be absent, and calls to it are then left out.
 */
#include "ColloquayMac/Shell/Updater.h"

#include "ColloquayMac/AppLog.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/ConsentStore.h"
#include "TovEngine/Recording/RecordingSession.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QWindow>

namespace tov {
namespace {

// Made over the active window, if there is one; show it with present().
QMessageBox* makeAlert(const QString& text, const QString& informative) {
  auto* alert = new QMessageBox(QApplication::activeWindow());
  // Without an active window the alert has no parent to delete it, so closing it has to.
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setIcon(QMessageBox::Information);
  setAlertText(*alert, text, informative);
  return alert;
}

// A sheet of its window; without one, application-modal (open() would make it modal to a
// window it does not have, blocking nothing).
void present(QMessageBox& alert) {
  if (alert.parentWidget()) {
    alert.open();
    return;
  }
  alert.setWindowModality(Qt::ApplicationModal);
  alert.show();
}

} // namespace

QString Updater::errorDomain() {
  return QStringLiteral("local.colloquay.Colloquay.UpdateError");
}

Updater::Updater(RecordingSession& session, std::unique_ptr<UpdateFramework> framework,
                 QObject* parent)
    : QObject(parent), m_session(session), m_controller(std::move(framework)) {
  if (m_controller)
    m_controller->setDelegate(this);
  // The notice comes after the new phase is stored.
  connect(&m_session, &RecordingSession::phaseChanged, this, &Updater::resumeDeferred);
}

Updater::~Updater() {
  // Taken back first, so that the framework does not turn to a delegate that is being destroyed.
  if (m_controller)
    m_controller->setDelegate(nullptr);
  disconnect(m_keyWindowObserver);
}

bool Updater::isRecordingInProgress() const {
  return m_session.phase().isBusy();
}

bool Updater::canCheckForUpdates() const {
  return m_controller && m_controller->canCheckForUpdates();
}

void Updater::checkForUpdates() {
  // A check the user asks for is held back here, before it reaches the framework: allowsCheck()
  // lets this kind through without looking at the recording.
  if (!isRecordingInProgress()) {
    if (m_controller)
      m_controller->checkForUpdates();
    return;
  }
  QMessageBox* alert = makeAlert(localized("正在录音，结束录音后再更新"),
                                 localized("录音结束后可再次选择「检查更新…」。"));
  alert->setObjectName(QStringLiteral("updateWhileRecordingAlert"));
  alert->setStandardButtons(QMessageBox::Ok);
  alert->button(QMessageBox::Ok)->setText(localized("好"));
  present(*alert);
}

std::optional<UpdateFramework::Refusal> Updater::allowsCheck(UpdateFramework::CheckKind kind) {
  switch (kind) {
  case UpdateFramework::CheckKind::userInitiated:
    return std::nullopt;
  case UpdateFramework::CheckKind::scheduledBackground:
    break;
  }
  const QSettings defaults;
  const std::optional<ConsentStore::Consent> consent = ConsentStore::load(defaults);
  // Consent comes before the recording: a check refused for want of it is not noted as skipped, so
  // none is made up for later. A version of 0 or less counts as no consent.
  if (!consent || consent->version <= 0)
    return UpdateFramework::Refusal{refusedWithoutConsent,
                                    localized("尚未同意隐私说明，已跳过后台检查更新")};
  if (isRecordingInProgress()) {
    m_deferral.skippedBackgroundCheck = true;
    return UpdateFramework::Refusal{refusedWhileRecording,
                                    localized("正在录音，已跳过后台检查更新")};
  }
  return std::nullopt;
}

bool Updater::postponesRelaunch(std::function<void()> install) {
  if (!isRecordingInProgress())
    return false;
  // The relaunch now waits for answerOffer() to run the function kept here.
  m_deferral.pendingInstall = true;
  m_installHandler = std::move(install);
  return true;
}

void Updater::resumeDeferred() {
  if (isRecordingInProgress())
    return;
  // Taken and cleared in one step, so that a further notice from an idle session finds nothing
  // owed.
  const UpdateDeferral owed = std::exchange(m_deferral, UpdateDeferral{});
  if (owed.pendingInstall) {
    offerInstall();  // a background check owed as well gives way to the offer
  } else if (owed.skippedBackgroundCheck) {
    if (m_controller)
      m_controller->checkForUpdatesInBackground();
  }
}

void Updater::offerInstall() {
  if (!QApplication::activeWindow()) {
    // resumeDeferred() has just cleared this; unless it is set again, the focus observer would
    // find nothing to offer.
    m_deferral.pendingInstall = true;
    waitForKeyWindow();
    return;
  }
  QMessageBox* alert = makeAlert(localized("录音已结束，现在安装更新并重启 Colloquay？"), QString());
  alert->setObjectName(QStringLiteral("installOffer"));
  QPushButton* install = alert->addButton(localized("安装并重启"), QMessageBox::AcceptRole);
  alert->addButton(localized("稍后"), QMessageBox::RejectRole);
  alert->setDefaultButton(install);
  // The connection belongs to the alert, which may outlive the Updater. Closing the alert by
  // anything but the install button counts as "稍后".
  const QPointer<Updater> self(this);
  connect(alert, &QMessageBox::finished, alert, [self, alert, install] {
    if (self)
      self->answerOffer(alert->clickedButton() == install);
  });
  m_offer = alert;
  present(*alert);
}

void Updater::answerOffer(bool install) {
  if (isRecordingInProgress()) {
    // A recording began while the offer was up: ask again after it.
    if (install)
      m_deferral.pendingInstall = true;
    return;
  }
  // Declining leaves nothing owed, so no new offer follows until the framework postpones a
  // relaunch again.
  if (!install)
    return;
  // Taken out before it runs, so one postponed install runs at most once.
  if (const std::function<void()> action = std::exchange(m_installHandler, {}))
    action();
}

void Updater::waitForKeyWindow() {
  // One observer is enough, however often an offer finds no window.
  if (m_keyWindowObserver)
    return;
  m_keyWindowObserver = connect(qApp, &QGuiApplication::focusWindowChanged, this,
                                [this](QWindow* window) {
    if (!window)
      return;
    // Dropped before resumeDeferred(), which may find no active window and start a new wait; done
    // afterwards, this would end that wait as well. If a recording runs by then, the install stays
    // owed until the next phase change.
    disconnect(m_keyWindowObserver);
    m_keyWindowObserver = {};
    resumeDeferred();
  });
}

} // namespace tov
