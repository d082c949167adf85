#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Settings/PrivacySettingsView.h"
#include "ColloquayMac/Settings/ServicesSettingsPane.h"
#include "ColloquayMac/Settings/SettingsView.h"
#include "ColloquayMac/Shell/AppNotifications.h"
#include "ColloquayMac/Shell/ColloquayApp.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "TovEngine/ConsentStore.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace tov {
namespace {

QStringList tabTitles(const SettingsView& view) {
  QStringList titles;
  for (int index = 0; index < view.tabBar()->count(); ++index)
    titles << view.tabBar()->tabText(index);
  return titles;
}

void chooseTab(SettingsView& view, const QString& title) {
  for (int index = 0; index < view.tabBar()->count(); ++index)
    if (view.tabBar()->tabText(index) == title)
      view.tabBar()->setCurrentIndex(index);
  QApplication::processEvents();
}

using SettingsWindowTest = test::ModelOverLoopback;

// The window starts on the services tab; each tab shows its own pane at the pane's fixed
// size, the others hidden, and the view (the window's content) shrinks or grows to fit it.
TEST_F(SettingsWindowTest, startsOnServicesAndFitsTheChosenPane) {
  SettingsView view(model());
  view.show();
  QApplication::processEvents();
  // A stored configuration in the services pane's form, for the screenshot.
  auto* services = qobject_cast<ServicesSettingsPane*>(view.pane(SettingsView::Tab::services));
  ASSERT_NE(services, nullptr);
  services->setSelectedID(model().defaultLLMConfigID());
  EXPECT_NE(services->form(), nullptr);
  EXPECT_EQ(tabTitles(view), (QStringList{QStringLiteral("服务"), QStringLiteral("提示词"),
                                          QStringLiteral("录音与导出"), QStringLiteral("隐私")}));
  EXPECT_EQ(view.tab(), SettingsView::Tab::services);
  EXPECT_EQ(view.tabBar()->currentIndex(), 0);

  struct Case {
    const char* title;
    SettingsView::Tab tab;
    QSize size;
  };
  // Out of order on purpose, so each step changes the size.
  const Case cases[] = {{"隐私", SettingsView::Tab::privacy, {560, 300}},
                        {"服务", SettingsView::Tab::services, {720, 460}},
                        {"录音与导出", SettingsView::Tab::recording, {560, 340}},
                        {"提示词", SettingsView::Tab::prompts, {760, 556}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    chooseTab(view, QString::fromUtf8(c.title));
    EXPECT_EQ(view.tab(), c.tab);
    QWidget* pane = view.pane(c.tab);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->size(), c.size);
    for (const Case& other : cases) {
      if (other.tab != c.tab) {
        EXPECT_FALSE(view.pane(other.tab)->isVisible()) << other.title;
      }
    }
    EXPECT_EQ(view.width(), c.size.width());
    EXPECT_EQ(view.height(), pane->geometry().bottom() + 1);
    EXPECT_GT(pane->geometry().top(), view.tabBar()->geometry().top());
    test::saveShot(view, QStringLiteral("settings-") + toStored(c.tab));
  }
}

// A catalog without language models leaves the prompts tab out.
TEST(SettingsWindow, hasNoPromptsTabWithoutLanguageModels) {
  REQUIRE_SERVICE(test::Service::secretService);
  test::SeededHome home;
  auto registry = std::make_shared<ProviderRegistry>();
  auto session = std::make_shared<HttpSession>();
  registry->registerASR(OpenAICompatibleASR::descriptor(),
                        [session](const ResolvedProviderConfig& config) {
                          return OpenAICompatibleASR::make(config, session);
                        });
  auto engine = std::make_shared<EngineEnvironment>(
      home.database(), home.dataFolder(), registry,
      std::make_shared<KeychainCredentialStore>(test::providersKeyringService()),
      false);
  AppModel model(AppEnvironment{.engine = engine});
  SettingsView view(model);
  EXPECT_EQ(tabTitles(view), (QStringList{QStringLiteral("服务"), QStringLiteral("录音与导出"),
                                          QStringLiteral("隐私")}));
  EXPECT_EQ(view.pane(SettingsView::Tab::prompts), nullptr);
  EXPECT_EQ(view.tab(), SettingsView::Tab::services);
}

// ---- Privacy pane ----

// The consent line: the date in the system's time zone as "yyyy-MM-dd HH:mm" (seconds
// dropped, the day taken from local time) with Western digits whatever the user's locale;
// "尚未同意" without a date.
TEST(PrivacySettings, consentLineShowsTheLocalMinuteOrNoConsent) {
  const QByteArray oldZone = qgetenv("TZ");
  qputenv("TZ", "Asia/Shanghai");
  tzset();
  const QLocale oldLocale;
  struct Case {
    const char* name;
    std::optional<QDateTime> date;
    QLocale locale;
    QString expected;
  };
  const Case cases[] = {
      {"none", std::nullopt, QLocale::c(), QStringLiteral("尚未同意")},
      {"utc instant on the previous day",
       QDateTime(QDate(2025, 3, 6), QTime(23, 59, 30), Qt::UTC), QLocale::c(),
       QStringLiteral("同意时间：2025-03-07 07:59")},
      {"afternoon, Arabic locale", QDateTime(QDate(2025, 11, 2), QTime(6, 5, 0), Qt::UTC),
       QLocale(QLocale::Arabic, QLocale::Egypt), QStringLiteral("同意时间：2025-11-02 14:05")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QLocale::setDefault(c.locale);
    EXPECT_EQ(PrivacySettingsView::consentLine(c.date), c.expected);
  }
  QLocale::setDefault(oldLocale);
  if (oldZone.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", oldZone);
  tzset();
}

// The pane reads the stored consent when it is made.
TEST(PrivacySettings, showsTheStoredConsent) {
  test::SeededHome home;
  const QDateTime given(QDate(2025, 5, 20), QTime(8, 30), Qt::LocalTime);
  test::storeConsent(false);
  {
    QSettings defaults;
    ConsentStore::record(1, given, defaults);
  }
  EXPECT_EQ(PrivacySettingsView().consentLabel()->text(), QStringLiteral("同意时间：2025-05-20 08:30"));
  // The policy button shows only when the build has the page's address to open.
  PrivacySettingsView pane;
  EXPECT_EQ(pane.policyButton()->isVisibleTo(&pane), !aboutPrivacyPolicyURL().isEmpty());
  test::storeConsent(false);
  EXPECT_EQ(PrivacySettingsView().consentLabel()->text(), QStringLiteral("尚未同意"));
}

// "重新查看引导" in the real settings window: the consent keys go, the onboarding is asked
// for once and comes back over the main window, and the settings window closes.
TEST(PrivacySettings, reviewingTheOnboardingWithdrawsConsentAndShowsItAgain) {
  REQUIRE_SERVICE(test::Service::secretService);
  test::SeededHome home;
  test::ScriptedCaptures captures;
  test::storeConsent(true);
  ColloquayApp::Options options;
  options.model.makeCapture = captures.factory();
  ColloquayApp app(std::move(options));
  app.openMainWindow();
  ASSERT_TRUE(test::eventually([&] { return app.model() != nullptr; }));
  ASSERT_NE(app.contentView(), nullptr);
  EXPECT_FALSE(app.contentView()->isShowingOnboarding());

  app.openSettings();
  QPointer<QWidget> window = app.settingsWindow();
  ASSERT_NE(window, nullptr);
  auto* view = window->findChild<SettingsView*>();
  ASSERT_NE(view, nullptr);
  chooseTab(*view, QStringLiteral("隐私"));
  auto* pane = qobject_cast<PrivacySettingsView*>(view->pane(SettingsView::Tab::privacy));
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isVisible());
  EXPECT_EQ(pane->reviewButton()->text(), QStringLiteral("重新查看引导"));

  QSignalSpy posted(&AppNotifications::instance(), &AppNotifications::showOnboardingPosted);
  pane->reviewButton()->click();
  EXPECT_EQ(posted.count(), 1);
  {
    const QSettings defaults;
    EXPECT_FALSE(defaults.contains(ConsentStore::versionKey()));
    EXPECT_FALSE(defaults.contains(ConsentStore::dateKey()));
  }
  EXPECT_TRUE(app.contentView()->isShowingOnboarding());
  EXPECT_TRUE(test::eventually([&] { return window.isNull() || !window->isVisible(); }));
  test::storeConsent(false);
}

} // namespace
} // namespace tov
