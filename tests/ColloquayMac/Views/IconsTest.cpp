#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStyle>

#include <gtest/gtest.h>

namespace tov {
namespace {

using Symbol = Icons::Symbol;
using Theme = ColloquayTheme;

// The colours of the fully covered pixels of `image`; a tinted symbol has exactly one.
QSet<QRgb> solidColours(const QImage& image) {
  QSet<QRgb> colours;
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x)
      if (qAlpha(pixels.pixel(x, y)) == 255)
        colours.insert(pixels.pixel(x, y) | 0xff000000u);
  return colours;
}

// Every symbol a view can ask for has its picture in the application's resources, and the
// picture draws something.
TEST(Icons, everySymbolHasABundledPicture) {
  ASSERT_FALSE(Icons::allSymbols().isEmpty());
  for (const Symbol symbol : Icons::allSymbols()) {
    const QString path = Icons::path(symbol);
    SCOPED_TRACE(path.toStdString());
    ASSERT_TRUE(QFile::exists(path));
    const QImage drawn = Icons::icon(symbol).pixmap(24, 24).toImage();
    ASSERT_FALSE(drawn.isNull());
    EXPECT_FALSE(solidColours(drawn).isEmpty());
  }
}

// A symbol is filled with the colour of the moment: the window text of the current
// appearance, the highlighted text on a selected row, the disabled text when disabled.
TEST(Icons, symbolsTakeTheirColourFromTheCurrentAppearance) {
  Theme& theme = Theme::instance();
  const Theme::Appearance before = theme.appearance();
  const QIcon people = Icons::icon(Symbol::people);
  for (const Theme::Appearance appearance : {Theme::Appearance::light, Theme::Appearance::dark}) {
    SCOPED_TRACE(appearance == Theme::Appearance::dark ? "dark" : "light");
    theme.setAppearance(appearance);
    const QPalette palette = Theme::palette(appearance);
    const struct {
      QIcon::Mode mode;
      QColor expected;
    } cases[] = {
        {QIcon::Normal, palette.color(QPalette::WindowText)},
        {QIcon::Selected, palette.color(QPalette::HighlightedText)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(int(c.mode));
      EXPECT_EQ(solidColours(people.pixmap(QSize(32, 32), c.mode).toImage()),
                QSet<QRgb>{c.expected.rgb()});
    }
    // The coloured pictures keep their own colours.
    EXPECT_EQ(Icons::icon(Symbol::newRecording).pixmap(32, 32).toImage(),
              QIcon(Icons::path(Symbol::newRecording)).pixmap(32, 32).toImage());
  }
  theme.setAppearance(before);
}

// A coloured picture drawn disabled (the toolbar's "新建录音" while recording) takes the
// disabled text colour, not its own bright colours.
TEST(Icons, aColouredPictureDrawnDisabledLooksDisabled) {
  const QColor disabled = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
  for (const Symbol symbol : {Symbol::newRecording, Symbol::recording, Symbol::application}) {
    SCOPED_TRACE(Icons::path(symbol).toStdString());
    const QImage drawn = Icons::icon(symbol).pixmap(QSize(32, 32), QIcon::Disabled).toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    int visible = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const QRgb pixel = drawn.pixel(x, y);
        if (qAlpha(pixel) < 32)
          continue;
        ++visible;
        // Premultiplied storage rounds a translucent colour's channels a little.
        const QColor colour = QColor::fromRgba(pixel);
        EXPECT_LE(std::abs(colour.red() - disabled.red()) + std::abs(colour.green() - disabled.green()) +
                      std::abs(colour.blue() - disabled.blue()),
                  12)
            << x << "," << y << " " << colour.name().toStdString();
        EXPECT_LE(qAlpha(pixel), disabled.alpha());
      }
    EXPECT_GT(visible, 0);
  }
}

// The application's mark (window, alerts, about panel) is the onboarding's welcome symbol in
// the theme's accent: one mark, not a second picture in another colour.
TEST(Icons, theApplicationsMarkIsTheWelcomeSymbolInTheAccent) {
  const QImage mark =
      Icons::icon(Symbol::application).pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage welcome = Icons::icon(Symbol::welcome, [] {
                           return Theme::color(Theme::Color::accent, Theme::Appearance::light);
                         }).pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(mark.size(), welcome.size());
  int differing = 0;
  for (int y = 0; y < mark.height(); ++y)
    for (int x = 0; x < mark.width(); ++x) {
      const QRgb a = mark.pixel(x, y);
      const QRgb b = welcome.pixel(x, y);
      if (std::abs(qAlpha(a) - qAlpha(b)) > 2 || std::abs(qRed(a) - qRed(b)) > 2 ||
          std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2)
        ++differing;
    }
  EXPECT_EQ(differing, 0);
}

// A label showing a symbol repaints it when the appearance changes.
TEST(Icons, aShownSymbolFollowsAChangeOfAppearance) {
  Theme& theme = Theme::instance();
  const Theme::Appearance before = theme.appearance();
  theme.setAppearance(Theme::Appearance::light);
  QLabel label;
  Icons::show(label, Symbol::search, 20);
  Icons::show(label, Symbol::gear, 20);
  theme.setAppearance(Theme::Appearance::dark);
  const QColor darkText = Theme::palette(Theme::Appearance::dark).color(QPalette::WindowText);
  EXPECT_EQ(solidColours(label.pixmap().toImage()), QSet<QRgb>{darkText.rgb()});
  EXPECT_EQ(label.pixmap().toImage(), Icons::icon(Symbol::gear).pixmap(20, 20).toImage());
  theme.setAppearance(before);
}

// Alerts show the application's own pictures, and their buttons carry no icons (the style
// would give "好" a tick and "取消" a cross).
TEST(Icons, alertsUseTheApplicationsSymbolsAndPlainButtons) {
  const struct {
    QMessageBox::Icon icon;
    QIcon expected;
  } cases[] = {
      {QMessageBox::Warning, Icons::icon(Symbol::warning, [] {
         return Theme::current(Theme::SystemColor::yellow);
       })},
      {QMessageBox::Critical, Icons::icon(Symbol::warning, [] {
         return Theme::current(Theme::SystemColor::yellow);
       })},
      {QMessageBox::Question, Icons::icon(Symbol::application)},
      {QMessageBox::Information, Icons::icon(Symbol::application)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.icon));
    QMessageBox box(c.icon, QStringLiteral("标题"), QStringLiteral("说明"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    const QPixmap shown = box.iconPixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32),
              c.expected.pixmap(shown.size()).toImage().convertToFormat(QImage::Format_ARGB32));
    for (QAbstractButton* button : box.buttons())
      EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
  }
}

// No view draws a stock picture of the style, a desktop theme's icon, a picture file of its
// own or a text character in place of a symbol: every symbol goes through Icons, so the
// test above covers all of them. (The application's style maps the alert pictures.)
TEST(Icons, viewsAskOnlyTheBundledSetForSymbols) {
  const QString root = QStringLiteral(COLLOQUAY_SOURCE_DIR "/ColloquayMac");
  const QStringList allowed{QStringLiteral("Shell/Icons.cpp"), QStringLiteral("Shell/ApplicationStyle.h"),
                            QStringLiteral("Shell/ApplicationStyle.cpp")};
  const QRegularExpression forbidden(QStringLiteral(
      R"(standardIcon|standardPixmap|QStyle::SP_|fromTheme|hasThemeIcon|":/icons/|[☰◷✕✦⚠↺▤☑☐⊖⤢◫❐⋰ⓘ✓])"));
  int files = 0;
  QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = path.mid(root.size() + 1);
    if (allowed.contains(relative))
      continue;
    ++files;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (qsizetype line = 0; line < lines.size(); ++line)
      EXPECT_FALSE(lines[line].contains(forbidden))
          << relative.toStdString() << ":" << line + 1 << ": " << lines[line].toStdString();
  }
  EXPECT_GT(files, 0);
}

} // namespace
} // namespace tov
