#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tov {
namespace {

using Theme = ColloquayTheme;
using RGB = Theme::RGB;

struct ColourCase {
  Theme::Color color;
  const char* name;
  RGB light;
  RGB dark;
};

RGB rgbOf(const QColor& color) {
  return {color.red(), color.green(), color.blue()};
}

TEST(ColloquayTheme, resolvesEachColourToItsLightOrDarkValue) {
  const QList<ColourCase> cases{
      {Theme::Color::background, "background", {251, 249, 245}, {31, 27, 23}},
      {Theme::Color::sidebarBackground, "sidebar", {243, 239, 231}, {38, 33, 28}},
      {Theme::Color::cardBackground, "card: pure white in light", {255, 255, 255}, {42, 36, 31}},
      {Theme::Color::ink, "ink", {61, 52, 43}, {179, 162, 139}},
      {Theme::Color::accent, "accent", {181, 82, 59}, {208, 112, 90}},
      {Theme::Color::border, "border", {228, 221, 208}, {58, 51, 43}},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QColor light = Theme::color(c.color, Theme::Appearance::light);
    const QColor dark = Theme::color(c.color, Theme::Appearance::dark);
    EXPECT_EQ(rgbOf(light), c.light);
    EXPECT_EQ(rgbOf(dark), c.dark);
    EXPECT_EQ(light.alpha(), 255);
    EXPECT_EQ(light.spec(), QColor::Rgb);
  }
}

// Switching the appearance repaints what is on screen: a page filled with the window
// colour takes the dark background, and back.
TEST(ColloquayTheme, changingTheAppearanceRepaintsWidgetsWithTheOtherPalette) {
  Theme& theme = Theme::instance();
  theme.setAppearance(Theme::Appearance::light);
  QSignalSpy changes(&theme, &Theme::appearanceChanged);
  QWidget page;
  page.setAutoFillBackground(true);
  page.resize(40, 40);
  page.show();

  theme.setAppearance(Theme::Appearance::dark);
  theme.setAppearance(Theme::Appearance::dark);  // no change, no notice
  QApplication::processEvents();
  ASSERT_EQ(changes.size(), 1);
  EXPECT_EQ(changes.at(0).at(0).value<Theme::Appearance>(), Theme::Appearance::dark);
  EXPECT_EQ(page.grab().toImage().pixelColor(20, 20),
            Theme::color(Theme::Color::background, Theme::Appearance::dark));

  theme.setAppearance(Theme::Appearance::light);
  QApplication::processEvents();
  EXPECT_EQ(page.grab().toImage().pixelColor(20, 20),
            Theme::color(Theme::Color::background, Theme::Appearance::light));
}

// An unticked check box stands out from the window in both appearances: some pixel of
// its box differs clearly from the background (Fusion's own outline vanishes on dark).
TEST(ColloquayTheme, anUntickedBoxIsVisibleInBothAppearances) {
  Theme& theme = Theme::instance();
  Theme::installStyle();
  for (const Theme::Appearance appearance : {Theme::Appearance::light, Theme::Appearance::dark}) {
    SCOPED_TRACE(appearance == Theme::Appearance::dark ? "dark" : "light");
    theme.setAppearance(appearance);
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(60, 40);
    auto* box = new QCheckBox(&window);
    box->move(10, 10);
    window.show();
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    const QColor background = Theme::color(Theme::Color::background, appearance);
    int strongest = 0;
    for (int y = box->y(); y < box->y() + box->height(); ++y)
      for (int x = box->x(); x < box->x() + box->width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        strongest = std::max(strongest, std::abs(pixel.red() - background.red()) +
                                            std::abs(pixel.green() - background.green()) +
                                            std::abs(pixel.blue() - background.blue()));
      }
    EXPECT_GE(strongest, 120);
  }
  theme.setAppearance(Theme::Appearance::light);
}

struct WeightCase {
  QFont::Weight requested;
  QFont::Weight face;
};

// Bold and semibold headings look alike; medium and lighter are the regular face.
TEST(ColloquayTheme, serifFontUsesTheSemiboldFaceFromSemiboldUp) {
  const QList<WeightCase> cases{
      {QFont::Thin, QFont::Normal},      {QFont::Light, QFont::Normal},
      {QFont::Normal, QFont::Normal},    {QFont::Medium, QFont::Normal},
      {QFont::DemiBold, QFont::DemiBold}, {QFont::Bold, QFont::DemiBold},
      {QFont::ExtraBold, QFont::DemiBold}, {QFont::Black, QFont::DemiBold},
  };
  for (const WeightCase& c : cases) {
    SCOPED_TRACE(c.requested);
    const QFont font = Theme::serifFont(Theme::TextStyle::title2, c.requested);
    EXPECT_EQ(font.weight(), c.face);
    EXPECT_EQ(font.families().value(0), QStringLiteral("Noto Serif CJK SC"));
  }
  EXPECT_GT(Theme::serifFont(Theme::TextStyle::title, QFont::Bold).pointSizeF(),
            Theme::serifFont(Theme::TextStyle::body, QFont::Bold).pointSizeF());
  EXPECT_LT(Theme::font(Theme::TextStyle::caption).pointSizeF(),
            Theme::font(Theme::TextStyle::body).pointSizeF());
}

// A desktop portal on the session bus, answering with a colour scheme it can change.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
  explicit FakePortal(uint scheme) : m_scheme(scheme) {}
  void setScheme(uint scheme) { m_scheme = scheme; }

public Q_SLOTS:
  // As version 1 of the interface: the value wrapped in a second variant.
  QDBusVariant Read(const QString& settingNamespace, const QString& key) {
    if (settingNamespace != QLatin1String("org.freedesktop.appearance") ||
        key != QLatin1String("color-scheme"))
      return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
  }

private:
  uint m_scheme;
};

void announce(const QDBusConnection& bus, const QString& key, uint scheme) {
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                   QStringLiteral("org.freedesktop.portal.Settings"),
                                                   QStringLiteral("SettingChanged"));
  signal << QStringLiteral("org.freedesktop.appearance") << key
         << QVariant::fromValue(QDBusVariant(scheme));
  ASSERT_TRUE(bus.send(signal));
}

// Dark mode follows the desktop's colour-scheme setting through the portal, at start and
// on every change; "no preference" falls back to the platform palette (light here).
TEST(ColloquayTheme, followsTheDesktopPortalsColourScheme) {
  REQUIRE_SERVICE(test::Service::secretService);  // the test script's session bus
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                      QStringLiteral("fake-portal"));
  ASSERT_TRUE(bus.isConnected());
  FakePortal portal(1);
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                 QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

  Theme& theme = Theme::instance();
  theme.setAppearance(Theme::Appearance::light);
  theme.followSystem();
  EXPECT_TRUE(test::eventually([&] { return theme.appearance() == Theme::Appearance::dark; }));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window),
            Theme::color(Theme::Color::background, Theme::Appearance::dark));

  announce(bus, QStringLiteral("color-scheme"), 2);
  EXPECT_TRUE(test::eventually([&] { return theme.appearance() == Theme::Appearance::light; }));

  announce(bus, QStringLiteral("accent-color"), 1);  // another setting: ignored
  announce(bus, QStringLiteral("color-scheme"), 1);
  EXPECT_TRUE(test::eventually([&] { return theme.appearance() == Theme::Appearance::dark; }));

  announce(bus, QStringLiteral("color-scheme"), 0);
  EXPECT_TRUE(test::eventually([&] { return theme.appearance() == Theme::Appearance::light; }));

  bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
  bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

} // namespace
} // namespace tov

#include "ColloquayThemeTest.moc"
