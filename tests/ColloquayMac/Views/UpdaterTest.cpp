/*
 * Drives the updater through scripted recording sessions and checks which update checks it lets
 * through, when it holds back a relaunch, and which alerts it puts up. The fixture hands it a fake
 * framework that writes every requested check into a shared string list. A test starts or stops a
 * recording, then reads that list, the updater's deferral and the visible message boxes. Consent
 * lives in the default QSettings, which outlasts a single test, so it is set before and cleared
 * after each fixture test. The closing test needs no session and covers the notice shown where a
 * package manager delivers updates.
 */
#include "ColloquayMac/Shell/PackageManagerUpdates.h"
#include "ColloquayMac/Shell/Updater.h"
#include "TovEngine/ConsentStore.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace tov {
namespace {

using CheckKind = UpdateFramework::CheckKind;

// Records what the updater asked of it.
class RecordingFramework final : public UpdateFramework {
public:
  // Keeps a reference, so the list must outlive the framework.
  explicit RecordingFramework(QStringList& calls) : m_calls(calls) {}
  void setDelegate(Delegate* delegate) override { m_delegate = delegate; }
  [[nodiscard]] bool canCheckForUpdates() const override { return true; }
  void checkForUpdates() override { m_calls << QStringLiteral("user check"); }
  void checkForUpdatesInBackground() override { m_calls << QStringLiteral("background check"); }
  Delegate* m_delegate = nullptr;

private:
  QStringList& m_calls;
};

// Finds a visible message box by object name. The visibility test skips a box that was closed but
// not yet deleted, so a null result means that no such alert is on screen, which some tests
// assert.
QMessageBox* shownAlert(const QString& name) {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == name && box->isVisible())
      return box;
  return nullptr;
}

// Needs a non-null alert and the button's exact label. A label that isn't found marks the test as
// failed but lets it run on.
void press(QMessageBox* alert, const QString& label) {
  for (QAbstractButton* button : alert->buttons())
    if (button->text() == label) {
      button->click();
      // Leave the loop at once: the click may close the alert, and its other buttons need not be
      // touched again.
      return;
    }
  ADD_FAILURE() << "no button " << label.toStdString();
}

class UpdaterTest : public testing::Test {
protected:
  void SetUp() override {
    QSettings defaults;
    // With consent on record, a scheduled check in a fixture test can only be refused because of a
    // recording, until the test clears the consent.
    ConsentStore::record(1, QDateTime::currentDateTimeUtc(), defaults);
    // The updater takes ownership below; the raw pointer is for looking only and dangles once the
    // updater is reset.
    m_framework = new RecordingFramework(m_calls);
    m_updater = std::make_unique<Updater>(*m_session, std::unique_ptr<UpdateFramework>(m_framework));
  }
  void TearDown() override {
    // The updater goes first, while the session it refers to is still alive.
    m_updater.reset();
    QSettings defaults;
    ConsentStore::clear(defaults);
    // An alert left open would otherwise be found by name in a later test.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(widget))
        widget->close();
  }

  // A window that has the focus: the key window an offer attaches to.
  void showKeyWindow() {
    m_window.show();
    m_window.activateWindow();
    QApplication::setActiveWindow(&m_window);
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    ASSERT_TRUE(test::eventually([] { return QApplication::activeWindow() != nullptr; }));
  }

  test::SeededHome m_home;
  test::ScriptedCaptures m_captures;
  // Members are initialised in declaration order: the home and captures must stand above the
  // session built from them, and the driver below it.
  std::unique_ptr<RecordingSession> m_session = [this] {
    return test::makeSession(m_home, m_captures);
  }();
  test::SessionDriver m_drive{*m_session};
  QStringList m_calls;
  RecordingFramework* m_framework = nullptr;
  std::unique_ptr<Updater> m_updater;
  QWidget m_window;
  int m_installs = 0;
};

// Nothing here calls setDelegate, so the pointer can only have come from the updater's
// constructor.
TEST_F(UpdaterTest, becomesTheFrameworksDelegate) {
  EXPECT_EQ(m_framework->m_delegate, m_updater.get());
  EXPECT_TRUE(m_updater->canCheckForUpdates());
}

struct DecisionCase {
  const char* name;
  std::optional<std::int64_t> consentVersion;  // none: no consent stored
  std::function<void(test::SessionDriver&, test::ScriptedCaptures&)> phase;
  // None means the scheduled check is allowed.
  std::optional<int> refusalCode;
  // The first flag stands for an owed background check, the second for a postponed relaunch.
  UpdateDeferral after;
};

// The scheduled check's answer and what it leaves owed, for each consent and phase; a
// user-initiated check is always allowed.
TEST_F(UpdaterTest, screensScheduledChecksByConsentAndRecording) {
  const auto idle = [](test::SessionDriver&, test::ScriptedCaptures&) {};
  const auto monitoring = [](test::SessionDriver& d, test::ScriptedCaptures&) { d.startMonitoring(); };
  // Leaves the start unfinished until finishHeldStart, so the check is asked between idle and
  // recording.
  const auto starting = [](test::SessionDriver& d, test::ScriptedCaptures& c) { d.startRecordingHeld(c); };
  const auto recording = [](test::SessionDriver& d, test::ScriptedCaptures&) { d.startRecording(); };
  const QList<DecisionCase> cases{
      {"no consent, idle", std::nullopt, idle, Updater::refusedWithoutConsent, {}},
      {"no consent, recording", std::nullopt, recording, Updater::refusedWithoutConsent, {}},
      {"consent version 0 counts as none", 0, idle, Updater::refusedWithoutConsent, {}},
      {"consent, idle", 1, idle, std::nullopt, {}},
      {"consent, monitoring levels", 1, monitoring, std::nullopt, {}},
      {"consent, starting", 1, starting, Updater::refusedWhileRecording, {true, false}},
      {"consent, recording", 1, recording, Updater::refusedWhileRecording, {true, false}},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own session and updater, so no phase or deferral carries over; the stored
    // consent is shared and has to be cleared by hand.
    test::SeededHome home;
    test::ScriptedCaptures captures;
    const auto session = test::makeSession(home, captures);
    test::SessionDriver drive(*session);
    QSettings defaults;
    ConsentStore::clear(defaults);
    if (c.consentVersion)
      ConsentStore::record(*c.consentVersion, QDateTime::currentDateTimeUtc(), defaults);
    // No framework is needed, as only the decisions are examined.
    Updater updater(*session, nullptr);
    c.phase(drive, captures);

    EXPECT_EQ(updater.allowsCheck(CheckKind::userInitiated), std::nullopt);
    const auto refusal = updater.allowsCheck(CheckKind::scheduledBackground);
    EXPECT_EQ(refusal.has_value() ? std::optional<int>(refusal->code) : std::nullopt, c.refusalCode);
    if (c.refusalCode == Updater::refusedWithoutConsent) {
      EXPECT_EQ(refusal->message, QStringLiteral("尚未同意隐私说明，已跳过后台检查更新"));
    }
    if (c.refusalCode == Updater::refusedWhileRecording) {
      EXPECT_EQ(refusal->message, QStringLiteral("正在录音，已跳过后台检查更新"));
    }
    EXPECT_EQ(updater.deferral(), c.after);
    // Runs for every case, held or not, before the session is destroyed.
    drive.finishHeldStart(captures);
  }
}

// A check refused during a recording runs in the background as soon as the recording is
// over; one refused for want of consent is never made up.
TEST_F(UpdaterTest, owedBackgroundCheckRunsWhenTheRecordingEnds) {
  m_drive.startRecording();
  ASSERT_TRUE(m_updater->allowsCheck(CheckKind::scheduledBackground).has_value());
  EXPECT_EQ(m_calls, QStringList());
  m_drive.stop();
  // Read straight after stop, without waiting: the owed check has been requested by the time it
  // returns.
  EXPECT_EQ(m_calls, QStringList{QStringLiteral("background check")});
  EXPECT_EQ(m_updater->deferral(), UpdateDeferral{});

  QSettings defaults;
  // From here the refusal is for want of consent, so the same start, refusal and stop must leave
  // the list empty.
  ConsentStore::clear(defaults);
  m_calls.clear();
  m_drive.startRecording();
  ASSERT_TRUE(m_updater->allowsCheck(CheckKind::scheduledBackground).has_value());
  m_drive.stop();
  EXPECT_EQ(m_calls, QStringList());
}

TEST_F(UpdaterTest, relaunchIsPostponedOnlyWhileRecordingAndKeepsTheLastInstallAction) {
  // Each action adds a different amount, so the final count tells which ones ran. The expected 1
  // means only the last: 11 would mean both postponed actions, and anything from 100 up that this
  // one, turned down while idle, was run as well.
  EXPECT_FALSE(m_updater->postponesRelaunch([this] { m_installs += 100; }));
  EXPECT_EQ(m_updater->deferral(), UpdateDeferral{});

  m_drive.startRecording();
  EXPECT_TRUE(m_updater->postponesRelaunch([this] { m_installs += 10; }));
  EXPECT_TRUE(m_updater->postponesRelaunch([this] { m_installs += 1; }));
  EXPECT_EQ(m_updater->deferral(), (UpdateDeferral{false, true}));
  ASSERT_TRUE(m_updater->allowsCheck(CheckKind::scheduledBackground).has_value());

  // The offer needs a key window to appear as soon as the recording stops.
  showKeyWindow();
  m_drive.stop();
  // The offer wins over the owed background check, which is dropped.
  QMessageBox* offer = shownAlert(QStringLiteral("installOffer"));
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->text(), QStringLiteral("录音已结束，现在安装更新并重启 Colloquay？"));
  EXPECT_EQ(m_updater->deferral(), UpdateDeferral{});
  EXPECT_EQ(m_calls, QStringList());
  press(offer, QStringLiteral("安装并重启"));
  EXPECT_EQ(m_installs, 1);
  // Installing uses up the stored action.
  EXPECT_FALSE(m_updater->hasInstallHandler());
}

TEST_F(UpdaterTest, laterKeepsTheInstallActionWithoutAskingAgain) {
  showKeyWindow();
  m_drive.startRecording();
  ASSERT_TRUE(m_updater->postponesRelaunch([this] { ++m_installs; }));
  m_drive.stop();
  press(shownAlert(QStringLiteral("installOffer")), QStringLiteral("稍后"));
  EXPECT_EQ(m_installs, 0);
  // The action is kept but the deferral is empty, and it is the deferral that brings up an offer,
  // so the next recording ends without one.
  EXPECT_TRUE(m_updater->hasInstallHandler());
  EXPECT_EQ(m_updater->deferral(), UpdateDeferral{});

  m_drive.startRecording();
  m_drive.stop();
  EXPECT_EQ(shownAlert(QStringLiteral("installOffer")), nullptr);
}

// "安装并重启" pressed after a new recording began asks again after that recording.
TEST_F(UpdaterTest, installPressedDuringANewRecordingIsOfferedAgainAfterIt) {
  showKeyWindow();
  m_drive.startRecording();
  ASSERT_TRUE(m_updater->postponesRelaunch([this] { ++m_installs; }));
  m_drive.stop();
  QMessageBox* offer = shownAlert(QStringLiteral("installOffer"));
  ASSERT_NE(offer, nullptr);
  m_drive.startRecording();
  press(offer, QStringLiteral("安装并重启"));
  // The press runs nothing while recording; it puts the relaunch back into the deferral, as if it
  // had just been postponed.
  EXPECT_EQ(m_installs, 0);
  EXPECT_EQ(m_updater->deferral(), (UpdateDeferral{false, true}));

  m_drive.stop();
  ASSERT_TRUE(test::eventually([] { return shownAlert(QStringLiteral("installOffer")) != nullptr; }));
  press(shownAlert(QStringLiteral("installOffer")), QStringLiteral("安装并重启"));
  EXPECT_EQ(m_installs, 1);
}

// With no key window when the recording ends, the offer waits for the next window to
// become key, and comes once.
TEST_F(UpdaterTest, offerWaitsForAKeyWindow) {
  m_drive.startRecording();
  ASSERT_TRUE(m_updater->postponesRelaunch([this] { ++m_installs; }));
  // The fixture's window has not been shown yet, so nothing can hold the offer.
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  m_drive.stop();
  EXPECT_EQ(m_updater->deferral(), (UpdateDeferral{false, true}));
  EXPECT_TRUE(m_updater->isWaitingForKeyWindow());
  EXPECT_EQ(shownAlert(QStringLiteral("installOffer")), nullptr);

  showKeyWindow();
  ASSERT_TRUE(test::eventually([] { return shownAlert(QStringLiteral("installOffer")) != nullptr; }));
  EXPECT_FALSE(m_updater->isWaitingForKeyWindow());
  EXPECT_EQ(m_updater->deferral(), UpdateDeferral{});
}

// The menu command runs the user's check unless a recording is in progress; then it says
// to wait and nothing follows the recording.
TEST_F(UpdaterTest, menuCheckDuringARecordingOnlySaysToWait) {
  // Monitoring levels doesn't count as recording, so the user's check goes through.
  m_drive.startMonitoring();
  m_updater->checkForUpdates();
  EXPECT_EQ(m_calls, QStringList{QStringLiteral("user check")});

  m_calls.clear();
  showKeyWindow();
  m_drive.startRecording();
  // Returns with the alert still open, which is why it can be inspected and pressed from here.
  m_updater->checkForUpdates();
  QMessageBox* alert = shownAlert(QStringLiteral("updateWhileRecordingAlert"));
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), QStringLiteral("正在录音，结束录音后再更新"));
  EXPECT_EQ(alert->informativeText(), QStringLiteral("录音结束后可再次选择「检查更新…」。"));
  // A sheet of the key window.
  EXPECT_EQ(alert->parentWidget(), &m_window);
  EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
  press(alert, QStringLiteral("好"));
  m_drive.stop();
  // Unlike a refused scheduled check, this one leaves nothing owed.
  EXPECT_EQ(m_calls, QStringList());
}

// Without a key window the wait alert blocks the whole application.
TEST_F(UpdaterTest, menuCheckDuringARecordingWithoutAKeyWindowIsApplicationModal) {
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  m_drive.startRecording();
  m_updater->checkForUpdates();
  QMessageBox* alert = shownAlert(QStringLiteral("updateWhileRecordingAlert"));
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(QApplication::activeModalWidget(), alert);
  press(alert, QStringLiteral("好"));
  m_drive.stop();
  EXPECT_EQ(m_calls, QStringList());
}

// Updates come from the package manager: the check says so.
TEST(PackageManagerUpdates, userCheckSaysUpdatesComeFromThePackageManager) {
  PackageManagerUpdates updates;
  updates.checkForUpdates();
  QMessageBox* notice = shownAlert(QStringLiteral("packageManagerNotice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->text().contains(QStringLiteral("软件包管理器")));
  press(notice, QStringLiteral("好"));
}

} // namespace
} // namespace tov
