#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Settings/PrivacySettingsView.h"
#include "ColloquayMac/Settings/ServicesSettingsPane.h"
#include "ColloquayMac/Settings/SettingsView.h"
#include "ColloquayMac/Shell/AppNotifications.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/ColloquayApp.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Shell/ScreenRoom.h"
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
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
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

// The colour most pixels of `area` of `image` have: the fill of a tab, whatever its title.
QColor commonestColour(const QImage& image, const QRect& area) {
  QHash<QRgb, int> counts;
  const qreal scale = image.devicePixelRatio();
  const QRect pixels(QPoint(qRound(area.left() * scale), qRound(area.top() * scale)),
                     QPoint(qRound((area.right() + 1) * scale) - 1, qRound((area.bottom() + 1) * scale) - 1));
  for (int y = pixels.top(); y <= pixels.bottom(); ++y)
    for (int x = pixels.left(); x <= pixels.right(); ++x)
      ++counts[image.pixel(x, y)];
  QRgb commonest = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      commonest = it.key();
    }
  return QColor::fromRgb(commonest);
}

void chooseTab(SettingsView& view, const QString& title) {
  for (int index = 0; index < view.tabBar()->count(); ++index)
    if (view.tabBar()->tabText(index) == title)
      view.tabBar()->setCurrentIndex(index);
  QApplication::processEvents();
}

using SettingsWindowTest = test::ModelOverLoopback;

// The window starts on the services tab; each tab shows its own pane, the others hidden,
// and the view keeps one size whichever tab is shown: the largest pane's (the prompts pane,
// 760 × 556) under the tab bar, within the room of its screen, which every pane fills.
TEST_F(SettingsWindowTest, startsOnServicesAndKeepsOneSizeForEveryTab) {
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
  const int barBottom = view.tabBar()->geometry().bottom() + 1;
  const QSize size = view.size();
  // Within the room of its screen (a 1024 × 600 one has less than that).
  EXPECT_EQ(size, QSize(760, barBottom + 556).boundedTo(roomOnScreen(view)));

  struct Case {
    const char* title;
    SettingsView::Tab tab;
  };
  // Out of order on purpose, so each step goes from a smaller pane to a larger or back.
  const Case cases[] = {{"隐私", SettingsView::Tab::privacy},
                        {"服务", SettingsView::Tab::services},
                        {"录音与导出", SettingsView::Tab::recording},
                        {"提示词", SettingsView::Tab::prompts}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    chooseTab(view, QString::fromUtf8(c.title));
    EXPECT_EQ(view.tab(), c.tab);
    QWidget* pane = view.pane(c.tab);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->geometry(), QRect(0, barBottom, size.width(), size.height() - barBottom));
    for (const Case& other : cases) {
      if (other.tab != c.tab) {
        EXPECT_FALSE(view.pane(other.tab)->isVisible()) << other.title;
      }
    }
    EXPECT_EQ(view.size(), size);
    test::saveShot(view, QStringLiteral("settings-") + toStored(c.tab));
  }
}

// A click on a tab opens the tab under the pointer, and so does a second click at the same
// spot: the window keeps its size and its tab bar its place from tab to tab.
TEST_F(SettingsWindowTest, aClickOpensTheTabUnderThePointer) {
  SettingsView view(model());
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QTabBar& bar = *view.tabBar();
  for (int index = 0; index < bar.count(); ++index) {
    SCOPED_TRACE(bar.tabText(index).toStdString());
    const auto tab = static_cast<SettingsView::Tab>(bar.tabData(index).toInt());
    // Where the pointer is, in the window: the window stays where it is on the screen.
    const QPoint spot = bar.mapTo(&view, bar.tabRect(index).center());
    for (int click = 1; click <= 2; ++click) {
      SCOPED_TRACE(click);
      const QPoint onBar = bar.mapFrom(&view, spot);
      ASSERT_GE(bar.tabAt(onBar), 0) << "no tab under the pointer";
      QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, onBar);
      test::settleLayouts();
      EXPECT_EQ(view.tab(), tab);
      EXPECT_EQ(bar.currentIndex(), index);
      EXPECT_TRUE(view.pane(tab)->isVisible());
    }
  }
}

// The current tab stands out from the others at 3:1 at least, in either appearance: its
// fill, against theirs.
TEST_F(SettingsWindowTest, theCurrentTabStandsOutAtThreeToOne) {
  SettingsView view(model());
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QTabBar& bar = *view.tabBar();
  chooseTab(view, QStringLiteral("录音与导出"));
  ColloquayTheme& theme = ColloquayTheme::instance();
  const ColloquayTheme::Appearance before = theme.appearance();
  for (const auto appearance : {ColloquayTheme::Appearance::light, ColloquayTheme::Appearance::dark}) {
    SCOPED_TRACE(appearance == ColloquayTheme::Appearance::light ? "light" : "dark");
    theme.setAppearance(appearance);
    QApplication::processEvents();
    const QImage drawn = bar.grab().toImage();
    const QColor current = commonestColour(drawn, bar.tabRect(bar.currentIndex()));
    for (int index = 0; index < bar.count(); ++index) {
      if (index == bar.currentIndex())
        continue;
      SCOPED_TRACE(bar.tabText(index).toStdString());
      const QColor other = commonestColour(drawn, bar.tabRect(index));
      EXPECT_GE(test::contrastRatio(current, other), 3.0)
          << current.name().toStdString() << " beside " << other.name().toStdString();
    }
  }
  theme.setAppearance(before);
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
