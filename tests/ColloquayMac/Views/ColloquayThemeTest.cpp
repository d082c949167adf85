#include "ColloquayMac/Outline/OutlineListView.h"
#include "ColloquayMac/Settings/PromptTemplateEditor.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/support/TestSupport.h"
#include "TovEngine/PromptTemplateDraft.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <QTransform>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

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
      {Theme::Color::accent, "accent", {165, 72, 50}, {226, 138, 114}},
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

struct ContrastPairCase {
  QString name;
  QColor foreground;
  QColor background;
};

const char* appearanceName(Theme::Appearance appearance) {
  return appearance == Theme::Appearance::dark ? "dark" : "light";
}

// Puts the theme back to light when the test ends, however it ends: the tests after it
// expect the light default.
[[nodiscard]] auto lightAgainAtEnd() {
  return qScopeGuard([] { Theme::instance().setAppearance(Theme::Appearance::light); });
}

// Runs `check` with the theme's style in light, then in dark; a fatal failure in light
// ends the test there, as it would in a plain loop.
template <typename Check>
void inEachAppearance(Check&& check) {
  const auto restore = lightAgainAtEnd();
  Theme::installStyle();
  for (const Theme::Appearance appearance : {Theme::Appearance::light, Theme::Appearance::dark}) {
    SCOPED_TRACE(appearanceName(appearance));
    Theme::instance().setAppearance(appearance);
    check(appearance);
    if (::testing::Test::HasFatalFailure())
      return;
  }
}

// A case's name for a trace: "dark: button on sidebar".
std::string caseName(Theme::Appearance appearance, const char* what, const char* on = nullptr) {
  std::string name = std::string(appearanceName(appearance)) + ": " + what;
  return on ? name + " on " + on : name;
}

bool containsColour(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).rgb() == colour.rgb())
        return true;
  return false;
}

// Every background a frame, a mark or a control sits on.
QList<std::pair<const char*, QColor>> surroundingsOf(Theme::Appearance appearance) {
  const QPalette palette = Theme::palette(appearance);
  return {
      {"page", palette.color(QPalette::Window)},
      {"sidebar", palette.color(QPalette::AlternateBase)},
      {"card", Theme::color(Theme::Color::cardBackground, appearance)},
      {"field fill or list", palette.color(QPalette::Base)},
  };
}

// Every colour text is drawn in, against every background it is drawn on.
QList<ContrastPairCase> textOnBackgrounds(Theme::Appearance appearance) {
  const QPalette palette = Theme::palette(appearance);
  const auto system = [appearance](Theme::SystemColor c) { return Theme::color(c, appearance); };
  const QList<std::pair<QString, QColor>> backgrounds{
      {QStringLiteral("page"), palette.color(QPalette::Window)},
      {QStringLiteral("sidebar"), palette.color(QPalette::AlternateBase)},
      {QStringLiteral("field or list"), palette.color(QPalette::Base)},
      {QStringLiteral("card"), Theme::color(Theme::Color::cardBackground, appearance)},
  };
  const QList<std::pair<QString, QColor>> texts{
      {QStringLiteral("window text"), palette.color(QPalette::WindowText)},
      {QStringLiteral("text"), palette.color(QPalette::Text)},
      {QStringLiteral("secondary and placeholder text"), palette.color(QPalette::PlaceholderText)},
      {QStringLiteral("link"), palette.color(QPalette::Link)},
      {QStringLiteral("label"), system(Theme::SystemColor::label)},
      {QStringLiteral("secondary label"), system(Theme::SystemColor::secondaryLabel)},
      {QStringLiteral("red (errors)"), system(Theme::SystemColor::red)},
      {QStringLiteral("orange (warnings)"), system(Theme::SystemColor::orange)},
      {QStringLiteral("yellow (a backlog)"), system(Theme::SystemColor::yellow)},
      {QStringLiteral("green (a passed test)"), system(Theme::SystemColor::green)},
      {QStringLiteral("accent as text"), system(Theme::SystemColor::link)},
  };
  QList<ContrastPairCase> pairs;
  for (const auto& [textName, text] : texts)
    for (const auto& [backgroundName, background] : backgrounds)
      pairs.append({textName + QStringLiteral(" on ") + backgroundName, text, background});
  const QColor button = palette.color(QPalette::Button);
  pairs.append({QStringLiteral("button text"), palette.color(QPalette::ButtonText), button});
  pairs.append({QStringLiteral("destructive button text"), system(Theme::SystemColor::red), button});
  pairs.append({QStringLiteral("flat link button on a button"), system(Theme::SystemColor::link), button});
  pairs.append({QStringLiteral("tool tip"), palette.color(QPalette::ToolTipText),
                palette.color(QPalette::ToolTipBase)});
  // Selected rows and prominent buttons: every text of them in the selection's text colour.
  pairs.append({QStringLiteral("selected row and prominent button"),
                palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)});
  pairs.append({QStringLiteral("inactive selection"),
                palette.color(QPalette::Inactive, QPalette::HighlightedText),
                palette.color(QPalette::Inactive, QPalette::Highlight)});
  // Outline anchors and the player's times are drawn in the theme's accent on the page.
  pairs.append({QStringLiteral("theme accent on the page"),
                Theme::color(Theme::Color::accent, appearance), palette.color(QPalette::Window)});
  return pairs;
}

// One accent: selections, links, the accent the views tint with, the mark of a list's current
// item, the symbols drawn in the accent and the theme's own accent (the recording mark, the
// player, outline times) are one colour, in both appearances.
TEST(ColloquayTheme, selectionsLinksAndTheThemeShareOneAccent) {
  inEachAppearance([&](Theme::Appearance appearance) {
    const QPalette palette = Theme::palette(appearance);
    const QColor theme = Theme::color(Theme::Color::accent, appearance);
    const QList<std::pair<const char*, QColor>> accents{
        {"selection", palette.color(QPalette::Highlight)},
        {"inactive selection", palette.color(QPalette::Inactive, QPalette::Highlight)},
        {"link", palette.color(QPalette::Link)},
        {"accent", Theme::color(Theme::SystemColor::accent, appearance)},
        {"accent as text", Theme::color(Theme::SystemColor::link, appearance)},
        {"current item", Theme::color(Theme::SystemColor::currentItemMark, appearance)},
        {"accent symbol", Icons::accentColor()},
    };
    for (const auto& [name, colour] : accents)
      EXPECT_EQ(colour.name(), theme.name()) << name;
  });
}

// WCAG 2.1 AA: text reads at 4.5:1 against its background, in both appearances.
TEST(ColloquayTheme, everyTextColourReadsOnEveryBackgroundItIsDrawnOn) {
  for (const Theme::Appearance appearance : {Theme::Appearance::light, Theme::Appearance::dark})
    for (const ContrastPairCase& c : textOnBackgrounds(appearance)) {
      SCOPED_TRACE(QStringLiteral("%1: %2").arg(QLatin1String(appearanceName(appearance)), c.name).toStdString());
      EXPECT_GE(test::contrastRatio(c.foreground, c.background), 4.5)
          << c.foreground.name(QColor::HexArgb).toStdString() << " on "
          << c.background.name().toStdString();
    }
}

// WCAG 2.1 AA: what is not text stands at 3:1 from every background it sits on, in both
// appearances: a text field's frame, focused or not (also from the field's own fill), the
// mark of a list's current item (the playing transcript row, the outline's current topic)
// and the symbols drawn in the accent (the onboarding's pictures).
TEST(ColloquayTheme, framesAndMarksStandOutFromWhatSurroundsThem) {
  inEachAppearance([&](Theme::Appearance appearance) {
    const QPalette palette = Theme::palette(appearance);
    const QList<std::pair<const char*, QColor>> frames{
        {"frame", palette.color(QPalette::Mid)},
        {"focused frame", palette.color(QPalette::Link)},
        {"current item", Theme::color(Theme::SystemColor::currentItemMark, appearance)},
        {"accent symbol", Icons::accentColor()},
    };
    for (const auto& [frameName, frame] : frames)
      for (const auto& [surroundingName, surrounding] : surroundingsOf(appearance)) {
        SCOPED_TRACE(caseName(appearance, frameName, surroundingName));
        EXPECT_GE(test::contrastRatio(frame, surrounding), 3.0)
            << frame.name(QColor::HexArgb).toStdString() << " on " << surrounding.name().toStdString();
      }
  });
}

using Change = std::pair<Theme::Appearance, Theme::Appearance>;

// For each change, sets up the alert `make` makes in the first appearance and shows it, then
// changes to the second and hands `check` the alert and the window colour it is now shown on.
template <typename Check>
void acrossChangesOfAppearance(const QList<Change>& changes,
                               const std::function<std::unique_ptr<QMessageBox>()>& make, Check&& check) {
  Theme& theme = Theme::instance();
  const auto restore = lightAgainAtEnd();
  Theme::installStyle();
  for (const auto& [made, shown] : changes) {
    SCOPED_TRACE(QStringLiteral("made %1, shown %2")
                     .arg(QLatin1String(appearanceName(made)), QLatin1String(appearanceName(shown)))
                     .toStdString());
    theme.setAppearance(made);
    const std::unique_ptr<QMessageBox> alert = make();
    alert->show();
    QApplication::processEvents();
    theme.setAppearance(shown);
    QApplication::processEvents();
    check(*alert, shown, Theme::color(Theme::Color::background, shown));
    if (::testing::Test::HasFatalFailure())
      return;
  }
}

// An alert set up in one appearance and still open when the other comes: its warning
// symbol stands at 3:1 and its links read at 4.5:1 on the new window colour.
TEST(ColloquayTheme, anOpenAlertsSymbolAndLinksFollowAChangeOfAppearance) {
  acrossChangesOfAppearance(
      {{Theme::Appearance::light, Theme::Appearance::dark}, {Theme::Appearance::dark, Theme::Appearance::light}},
      [] {
        auto alert = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("标题"),
                                                   QStringLiteral("正文"));
        alert->setTextFormat(Qt::RichText);
        alert->setInformativeText(QStringLiteral("<a href=\"https://example.org\">链接链接链接</a>"));
        return alert;
      },
      [](QMessageBox& alert, Theme::Appearance, const QColor& window) {
        EXPECT_GE(test::strongestContrast(alert.iconPixmap().toImage(), window), 3.0);
        auto* links = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(links, nullptr);
        EXPECT_GE(test::strongestContrast(links->grab().toImage(), window), 4.5);
      });
}

// The application's mark, which information alerts show, is drawn in the theme's accent of the
// appearance, also in an alert still open when the appearance changes: its bars, where the
// window shows through, stand at 4.5:1 from it in dark as in light (in the light accent on the
// dark window they stood at 3.45:1).
TEST(ColloquayTheme, anAlertsMarkKeepsItsBarsClearInEachAppearance) {
  acrossChangesOfAppearance(
      {{Theme::Appearance::light, Theme::Appearance::light},
       {Theme::Appearance::dark, Theme::Appearance::dark},
       {Theme::Appearance::light, Theme::Appearance::dark},
       {Theme::Appearance::dark, Theme::Appearance::light}},
      [] {
        return std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("导出结果"),
                                             QStringLiteral("已导出 1 个文件"));
      },
      [](QMessageBox& alert, Theme::Appearance shown, const QColor& window) {
        auto* mark = alert.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        ASSERT_NE(mark, nullptr);
        const QImage drawn = mark->grab().toImage();
        EXPECT_TRUE(containsColour(drawn, Theme::color(Theme::Color::accent, shown)));
        EXPECT_TRUE(containsColour(drawn, window)) << "the bars";
        EXPECT_GE(test::strongestContrast(drawn, window), 4.5);
      });
}

// The views draw those marks and frames: the outline's current topic carries its mark along
// its leading edge, and the prompt template's text box its field frame, each at 3:1 from
// the window in both appearances.
TEST(ColloquayTheme, viewsDrawTheirMarksAndFramesInTheThemesColours) {
  inEachAppearance([&](Theme::Appearance appearance) {
    const QColor window = Theme::color(Theme::Color::background, appearance);

    OutlineListView outline(true);
    outline.resize(400, 300);
    outline.show();
    const auto topic = [](const char* id) {
      return OutlineNode{QString::fromLatin1(id), QStringLiteral("话题"), 0, {}};
    };
    outline.setNodes({topic("first")});
    outline.setNodes({topic("first"), topic("current")});  // the newest is marked
    ASSERT_EQ(outline.highlightedID(), QStringLiteral("current"));
    QWidget* current = outline.rowFor(QStringLiteral("current"));
    ASSERT_NE(current, nullptr);
    const QImage row = current->grab().toImage();
    EXPECT_GE(test::strongestContrast(row.copy(0, 0, 3, row.height()), window), 3.0) << "current topic";

    PromptTemplateDraft draft(PromptKind::notes, ResolvedOutputLanguage::zhHans);
    PromptTemplateEditor editor(draft, false, {});
    editor.resize(560, 520);
    editor.show();
    QApplication::processEvents();
    QWidget* text = editor.textArea();
    const QImage box = editor.grab().toImage();
    const QPoint edge = text->mapTo(&editor, QPoint(0, text->height() / 2));
    EXPECT_GE(test::strongestContrast(box.copy(edge.x(), edge.y(), 3, 1), window), 3.0) << "template text box";
  });
}

// What the style paints is measured from pixels: a palette colour the style does not paint
// proves nothing. `make` puts one control into a window filled with `background`, at (10, 10)
// and at its size hint; the window's picture comes back with the control's place in it.
struct PaintedControl {
  QImage image;
  QRect place;
  QRect indicator;  // in the picture, for a check box or radio button
};

using MakeControl = QWidget* (*)(QWidget* parent);

PaintedControl paintedOn(MakeControl make, const QColor& background) {
  QWidget window;
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, background);
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  QWidget* control = make(&window);
  control->move(10, 10);
  control->resize(control->sizeHint());
  window.resize(control->width() + 20, control->height() + 20);
  window.show();
  QApplication::processEvents();
  PaintedControl painted{window.grab().toImage(), control->geometry(), {}};
  const bool checkBox = qobject_cast<QCheckBox*>(control);
  if (checkBox || qobject_cast<QRadioButton*>(control)) {
    QStyleOptionButton option;
    option.initFrom(control);
    painted.indicator =
        control->style()
            ->subElementRect(checkBox ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator,
                             &option, control)
            .translated(control->pos());
  }
  return painted;
}

QWidget* makeCheckBox(QWidget* parent) {
  return new QCheckBox(parent);
}
QWidget* makeRadioButton(QWidget* parent) {
  return new QRadioButton(QStringLiteral("张三"), parent);
}
QWidget* makePlainButton(QWidget* parent) {
  return new QPushButton(QStringLiteral("取消"), parent);
}
QWidget* makeDropDown(QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->addItems({QStringLiteral("中文"), QStringLiteral("English")});
  return box;
}
// A framed list, as the sheets' lists of meetings and the library pages' lists.
QWidget* makeListBox(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->addItems({QStringLiteral("周一产品例会"), QStringLiteral("客户访谈")});
  return list;
}
// A third of the way done, as the notes' parts while the second of three is written.
QWidget* makeProgressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  bar->setRange(0, 3);
  bar->setValue(1);
  return bar;
}

// The accented parts of the toolkit's drawing and of the shared pieces, measured from pixels:
// each is painted in the one accent of the appearance (no other shade of its hue fills any of
// it), stands at 3:1 from the window it sits on (4.5:1 where it is text), and what it carries
// reads on it at 4.5:1. (Filled buttons and segments were #B5523B in both appearances, 3.45:1
// on the dark window; the progress bar's part done #E28A72 in dark and #A54832 in light.)
TEST(ColloquayTheme, everyAccentIsTheOneAccentAtItsRatio) {
  const QList<std::pair<const char*, MakeControl>> accented{
      {"prominent button",
       [](QWidget* parent) -> QWidget* {
         auto* button = new QPushButton(QStringLiteral("开始录音"), parent);
         makeProminent(button);
         return button;
       }},
      {"segmented picker",
       [](QWidget* parent) -> QWidget* {
         auto* picker = new SegmentedPicker({QStringLiteral("纪要"), QStringLiteral("大纲")}, parent);
         picker->setCurrentIndex(0);
         return picker;
       }},
      {"selected list row",
       [](QWidget* parent) -> QWidget* {
         QWidget* list = makeListBox(parent);
         static_cast<QListWidget*>(list)->setCurrentRow(0);
         return list;
       }},
      {"progress bar", makeProgressBar},
      {"player's slider",
       [](QWidget* parent) -> QWidget* {
         auto* slider = new QSlider(Qt::Horizontal, parent);
         slider->setRange(0, 3);
         slider->setValue(1);
         slider->setMinimumWidth(160);
         return slider;
       }},
      {"link",
       [](QWidget* parent) -> QWidget* {
         auto* link = new QPushButton(QStringLiteral("查看隐私政策"), parent);
         link->setFlat(true);
         Theme::showTextAsLink(*link);
         return link;
       }},
      {"application's mark",
       [](QWidget* parent) -> QWidget* {
         auto* mark = new QLabel(parent);
         Icons::show(*mark, Icons::Symbol::application, 48, Icons::accentColor);
         return mark;
       }},
  };
  inEachAppearance([&](Theme::Appearance appearance) {
    const QColor accent = Theme::color(Theme::Color::accent, appearance);
    const QColor window = Theme::color(Theme::Color::background, appearance);
    for (const auto& [name, make] : accented) {
      SCOPED_TRACE(caseName(appearance, name));
      const PaintedControl painted = paintedOn(make, window);
      const QImage control = painted.image.copy(painted.place);
      QStringList shades;
      for (const auto& [rgb, blocks] : test::accentShades(control, accent))
        if (rgb != accent.rgb())
          shades << QColor::fromRgb(rgb).name();
      EXPECT_EQ(shades, QStringList()) << "beside the accent " << accent.name().toStdString();
      const QList<test::AccentArea> areas = test::accentAreas(painted.image, accent);
      EXPECT_FALSE(areas.isEmpty()) << "no accent painted";
      for (const test::AccentArea& area : areas) {
        if (area.grounded && !area.within) {
          EXPECT_GE(area.groundContrast, test::groundContrastNeeded(area))
              << "on " << area.ground.name().toStdString();
        }
        if (area.carriesText) {
          EXPECT_GE(area.textContrast, 4.5);
        }
      }
    }
  });
}

// The strongest contrast with `background` among the first three pixels of `row` from `left`:
// an outline, whatever its antialiasing.
double edgeContrast(const QImage& image, int left, int row, const QColor& background) {
  double strongest = 1;
  for (int x = left; x < left + 3; ++x)
    strongest = std::max(strongest, test::contrastRatio(image.pixelColor(x, row), background));
  return strongest;
}

// The style frames text fields in those colours: the left edge of a line edit and of an
// editable text view differs from the window at 3:1, on dark as on light.
TEST(ColloquayTheme, textFieldsAreDrawnWithTheFieldFrame) {
  inEachAppearance([&](Theme::Appearance appearance) {
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(220, 140);
    auto* line = new QLineEdit(&window);
    line->setGeometry(10, 10, 200, 28);
    auto* text = new QPlainTextEdit(&window);
    text->setGeometry(10, 50, 200, 80);
    window.show();
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    const QColor background = Theme::color(Theme::Color::background, appearance);
    for (QWidget* field : {static_cast<QWidget*>(line), static_cast<QWidget*>(text)}) {
      SCOPED_TRACE(field->metaObject()->className());
      EXPECT_GE(edgeContrast(image, field->x(), field->y() + field->height() / 2, background), 3.0);
    }
  });
}

using Controls = QList<std::pair<const char*, MakeControl>>;

// Paints each control on each background it sits on, in each appearance, and hands `check`
// the picture, what is outlined (a check box's or radio button's indicator, else the
// control) and the background.
template <typename Check>
void paintEachOnWhatSurroundsIt(const Controls& controls, Check&& check) {
  inEachAppearance([&](Theme::Appearance appearance) {
    for (const auto& [controlName, make] : controls)
      for (const auto& [surroundingName, surrounding] : surroundingsOf(appearance)) {
        SCOPED_TRACE(caseName(appearance, controlName, surroundingName));
        const PaintedControl painted = paintedOn(make, surrounding);
        check(painted.image, painted.indicator.isValid() ? painted.indicator : painted.place, surrounding);
      }
  });
}

// WCAG 2.1 AA, on what the style paints: the outline of a check box, of a radio button, of a
// push button, of a drop-down and of a list stands at 3:1 from every background it sits on, in
// both appearances (Fusion's outline, the window colour made darker, stood at 1.75:1 around a
// light check box and at 2:1 around a light radio button, and framed a list at 1.06:1 on dark).
TEST(ColloquayTheme, controlOutlinesStandOutFromWhatSurroundsThem) {
  paintEachOnWhatSurroundsIt(
      {{"check box", makeCheckBox},
       {"radio button", makeRadioButton},
       {"button", makePlainButton},
       {"drop-down", makeDropDown},
       {"list", makeListBox}},
      [](const QImage& image, const QRect& outlined, const QColor& surrounding) {
        EXPECT_GE(edgeContrast(image, outlined.left(), outlined.center().y(), surrounding), 3.0);
      });
}

// The control `make` makes, disabled.
template <MakeControl make>
QWidget* disabledOf(QWidget* parent) {
  QWidget* control = make(parent);
  control->setEnabled(false);
  return control;
}

// A disabled control keeps its frame, softer: at 1.5:1 from every background it sits on and
// from its own fill, in both appearances (framed in the border colour, a disabled dark button
// had no frame at all, the border being its fill, and a disabled dark check box 1.1:1).
TEST(ColloquayTheme, disabledControlsKeepAFrame) {
  paintEachOnWhatSurroundsIt(
      {{"check box", disabledOf<makeCheckBox>},
       {"radio button", disabledOf<makeRadioButton>},
       {"button", disabledOf<makePlainButton>},
       {"drop-down", disabledOf<makeDropDown>}},
      [](const QImage& image, const QRect& outlined, const QColor& surrounding) {
        const int row = outlined.center().y();
        const QColor fill = image.pixelColor(outlined.left() + 3, row);
        EXPECT_GE(edgeContrast(image, outlined.left(), row, surrounding), 1.5) << "from around it";
        EXPECT_GE(edgeContrast(image, outlined.left(), row, fill), 1.5)
            << "from its fill " << fill.name().toStdString();
      });
}

// A radio button is drawn like a check box, flat in both appearances: its circle one colour
// inside, the field colour, and the chosen one's dot standing at 3:1 from that fill. (Fusion's
// own radio button fails the outline tables above.)
TEST(ColloquayTheme, radioButtonsAreFlatLikeCheckBoxes) {
  inEachAppearance([&](Theme::Appearance appearance) {
    const QPalette palette = Theme::palette(appearance);
    const QColor field = palette.color(QPalette::Base);
    const PaintedControl open = paintedOn(makeRadioButton, palette.color(QPalette::Window));
    const QPoint centre = open.indicator.center();
    const int inside = open.indicator.height() / 2 - 3;
    ASSERT_GE(inside, 3);
    for (int dy = -inside; dy <= inside; ++dy)
      ASSERT_EQ(open.image.pixelColor(centre.x(), centre.y() + dy), field) << "row " << dy;
    const PaintedControl chosen = paintedOn(
        [](QWidget* parent) {
          auto* radio = static_cast<QRadioButton*>(makeRadioButton(parent));
          radio->setChecked(true);
          return static_cast<QWidget*>(radio);
        },
        palette.color(QPalette::Window));
    EXPECT_GE(test::contrastRatio(chosen.image.pixelColor(chosen.indicator.center()), field), 3.0);
  });
}

// One flat look in both appearances: a push button is filled with the palette's button colour
// and a drop-down, like a field, with the field colour, each one colour from top to bottom (no
// bevel or gradient; Fusion's dark buttons and drop-downs ran from #666058 to #504941).
TEST(ColloquayTheme, buttonsAndDropDownsAreFilledFlat) {
  inEachAppearance([&](Theme::Appearance appearance) {
    const QPalette palette = Theme::palette(appearance);
    const QList<std::tuple<const char*, MakeControl, QColor>> controls{
        {"button", makePlainButton, palette.color(QPalette::Button)},
        {"drop-down", makeDropDown, palette.color(QPalette::Base)},
    };
    for (const auto& [name, make, fill] : controls) {
      SCOPED_TRACE(caseName(appearance, name));
      const PaintedControl painted = paintedOn(make, palette.color(QPalette::Window));
      const int column = painted.place.left() + 3;
      for (int y = painted.place.top() + 3; y < painted.place.bottom() - 2; ++y)
        ASSERT_EQ(painted.image.pixelColor(column, y), fill) << "row " << y - painted.place.top();
    }
  });
}

// A drop-down answers the pointer as a button does, in both appearances: hovered, its fill
// stands at 1.1:1 from the resting fill, pressed or open at 1.3:1 like a pressed button's, and
// its text reads at 4.5:1 on each (it kept the field colour whatever its state).
TEST(ColloquayTheme, dropDownsAreShadedWhileHoveredOrOpen) {
  inEachAppearance([&](Theme::Appearance appearance) {
    QWidget window;
    window.setAutoFillBackground(true);
    auto* box = static_cast<QComboBox*>(makeDropDown(&window));
    box->setGeometry(10, 10, box->sizeHint().width(), box->sizeHint().height());
    window.resize(box->width() + 20, box->height() + 20);
    window.show();
    QApplication::processEvents();
    // The fill beside the text, on its line, and the text with it (the arrow left out).
    const auto painted = [&] {
      QApplication::processEvents();
      const QImage image = window.grab().toImage().copy(box->geometry());
      return std::pair{image.pixelColor(3, image.height() / 2),
                       image.copy(3, 3, image.width() / 2, image.height() - 6)};
    };
    const QColor resting = painted().first;
    const QList<std::tuple<const char*, void (*)(QComboBox&), void (*)(QComboBox&), double>> states{
        {"hovered", [](QComboBox& b) { b.setAttribute(Qt::WA_UnderMouse, true); },
         [](QComboBox& b) { b.setAttribute(Qt::WA_UnderMouse, false); }, 1.1},
        {"open", [](QComboBox& b) { b.showPopup(); }, [](QComboBox& b) { b.hidePopup(); }, 1.3},
    };
    for (const auto& [name, enter, leave, apart] : states) {
      SCOPED_TRACE(caseName(appearance, name));
      enter(*box);
      const auto [fill, text] = painted();
      leave(*box);
      EXPECT_GE(test::contrastRatio(fill, resting), apart)
          << fill.name().toStdString() << ", at rest " << resting.name().toStdString();
      EXPECT_GE(test::strongestContrast(text, fill), 4.5) << "fill " << fill.name().toStdString();
    }
  });
}

// Every title of a button reads at 4.5:1 on the fill the style paints under it, at rest and
// pressed, in both appearances: a destructive button (删除待办), a button titled in red (停止录音),
// an alert's destructive action and a plain button. The palette's button colour is no proof:
// Fusion painted dark buttons lighter than it, where the red stood at 3.23:1. A pressed button
// is told from a resting one at a glance: its fill stands at 1.3:1 from the resting fill (it was
// 6% darker, 1.14:1 on light and 1.04:1 on dark).
TEST(ColloquayTheme, buttonTitlesReadOnTheFillThatIsPainted) {
  inEachAppearance([&](Theme::Appearance appearance) {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("删除？"), QStringLiteral("无法恢复"));
    QPushButton* alertAction = alert.addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    alert.addButton(QMessageBox::Cancel);
    alert.show();
    QWidget window;
    window.setAutoFillBackground(true);
    auto* destructive = makeDestructiveButton(QStringLiteral("删除待办"), &window);
    auto* red = new QPushButton(QStringLiteral("停止录音"), &window);
    Theme::showTextIn(*red, Theme::SystemColor::red);
    auto* plain = new QPushButton(QStringLiteral("取消"), &window);
    int x = 10;
    for (QPushButton* button : {destructive, red, plain}) {
      button->setGeometry(x, 10, button->sizeHint().width(), button->sizeHint().height());
      x += button->width() + 10;
    }
    window.resize(x, 60);
    window.show();
    QApplication::processEvents();
    const QList<std::pair<const char*, QPushButton*>> buttons{
        {"destructive button", destructive},
        {"titled in red", red},
        {"plain", plain},
        {"alert's destructive action", alertAction},
    };
    std::map<const char*, QColor> restingFill;
    for (const bool pressed : {false, true}) {
      for (const auto& [name, button] : buttons)
        button->setDown(pressed);
      QApplication::processEvents();
      const QImage picture = window.grab().toImage();
      for (const auto& [name, button] : buttons) {
        SCOPED_TRACE(caseName(appearance, name, pressed ? "pressed" : "at rest"));
        const QImage image =
            button == alertAction ? button->grab().toImage() : picture.copy(button->geometry());
        // The fill beside the title, on the title's line; the title within the frame.
        const QColor fill = image.pixelColor(4, image.height() / 2);
        const QImage title = image.copy(image.rect().adjusted(4, 4, -4, -4));
        EXPECT_GE(test::strongestContrast(title, fill), 4.5) << "fill " << fill.name().toStdString();
        if (!pressed)
          restingFill[name] = fill;
        else
          EXPECT_GE(test::contrastRatio(fill, restingFill[name]), 1.3)
              << fill.name().toStdString() << " pressed, " << restingFill[name].name().toStdString()
              << " at rest";
      }
    }
  });
}

// The first and last of `count` places (the pixels along a row or a column) where `painted`
// holds; -1 for both where it holds nowhere.
std::pair<int, int> paintedRun(int count, const std::function<bool(int)>& painted) {
  int first = -1;
  int last = -1;
  for (int i = 0; i < count; ++i)
    if (painted(i)) {
      if (first < 0)
        first = i;
      last = i;
    }
  return {first, last};
}

// Scroll bars are flat in both appearances: no arrow buttons at either end, and a handle with
// round ends, one colour along its middle, that runs the whole length of the bar and stands at
// 3:1 from the window.
TEST(ColloquayTheme, scrollBarsHaveNoArrowsAndARoundEndedHandle) {
  inEachAppearance([&](Theme::Appearance appearance) {
    QWidget window;
    window.setAutoFillBackground(true);
    auto* bar = new QScrollBar(Qt::Vertical, &window);
    bar->setRange(0, 100);
    bar->setPageStep(100);
    bar->setGeometry(0, 0, bar->sizeHint().width(), 200);
    window.resize(bar->size());
    window.show();
    QApplication::processEvents();
    const QColor background = Theme::color(Theme::Color::background, appearance);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    const int middle = bar->width() / 2;
    for (const int value : {0, 100}) {
      SCOPED_TRACE(value);
      bar->setValue(value);
      option.sliderPosition = option.sliderValue = value;
      QApplication::processEvents();
      for (const QPoint end : {QPoint(middle, 1), QPoint(middle, bar->height() - 2)}) {
        const QStyle::SubControl part =
            bar->style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, end, bar);
        EXPECT_NE(part, QStyle::SC_ScrollBarSubLine);
        EXPECT_NE(part, QStyle::SC_ScrollBarAddLine);
      }
      const QImage image = window.grab().toImage();
      // The handle's run down the middle column: where the bar differs from the window.
      const auto [top, bottom] = paintedRun(
          image.height(), [&](int y) { return image.pixelColor(middle, y) != background; });
      ASSERT_GE(top, 0);
      const int halfLength = bar->height() / 2;
      if (value == 0)
        EXPECT_LE(top, 4);
      else
        EXPECT_GE(bottom, bar->height() - 5);
      EXPECT_GE(bottom - top + 1, halfLength - 8);
      const QColor handle = image.pixelColor(middle, (top + bottom) / 2);
      for (int y = top + 4; y <= bottom - 4; ++y)
        ASSERT_EQ(image.pixelColor(middle, y), handle) << "row " << y;
      EXPECT_GE(test::contrastRatio(handle, background), 3.0);
      // Round ends: the handle's first row is narrower than its middle.
      const auto widthAt = [&](int y) {
        int width = 0;
        for (int x = 0; x < image.width(); ++x)
          width += image.pixelColor(x, y) == handle ? 1 : 0;
        return width;
      };
      EXPECT_LT(widthAt(top), widthAt((top + bottom) / 2));
    }
  });
}

// Sliders are flat like the scroll bars: a track framed at 3:1 from the window, the part before
// the handle (from the minimum's end) filled in the accent as a line colour, at 3:1 from the
// window and from the rest, which keeps the field colour inside the frame (the part played and
// the rest once differed by hue alone, 1.28:1 on light), and a round handle framed at 3:1 (the
// base style's groove stood at 2:1, its handle a bevelled square). Each slider's picture is
// turned so that its minimum is at the left.
TEST(ColloquayTheme, slidersAreATrackWithARoundHandle) {
  struct Case {
    const char* name;
    Qt::Orientation orientation;
    bool inverted;
    QTransform turn;
    bool mirror;
  };
  const Case cases[] = {
      {"horizontal", Qt::Horizontal, false, {}, false},
      {"horizontal, inverted", Qt::Horizontal, true, {}, true},
      {"vertical", Qt::Vertical, false, QTransform().rotate(90), false},
      {"vertical, inverted", Qt::Vertical, true, QTransform().rotate(90), true},
  };
  inEachAppearance([&](Theme::Appearance appearance) {
    const QColor background = Theme::color(Theme::Color::background, appearance);
    const QPalette palette = Theme::palette(appearance);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      QWidget window;
      window.setAutoFillBackground(true);
      auto* slider = new QSlider(c.orientation, &window);
      slider->setInvertedAppearance(c.inverted);
      slider->setRange(0, 100);
      slider->setValue(30);
      const int thickness = c.orientation == Qt::Horizontal ? slider->sizeHint().height()
                                                            : slider->sizeHint().width();
      slider->setGeometry(c.orientation == Qt::Horizontal ? QRect(0, 0, 200, thickness)
                                                          : QRect(0, 0, thickness, 200));
      window.resize(slider->size());
      window.show();
      QApplication::processEvents();
      const QImage image = window.grab().toImage().transformed(c.turn).mirrored(c.mirror, false);
      ASSERT_EQ(image.width(), 200);
      // Painted, beyond the faint edge that smoothing leaves.
      const auto differs = [&](int x, int y) {
        return test::contrastRatio(image.pixelColor(x, y), background) >= 1.3;
      };

      // The handle: the columns painted well off the middle row (the track runs along it),
      // then its rows down the middle of those.
      const int middle = image.height() / 2;
      const auto [left, right] =
          paintedRun(image.width(), [&](int x) { return differs(x, middle - 4); });
      ASSERT_GE(left, 0) << "no handle";
      const int centreX = (left + right) / 2;
      const auto [top, bottom] =
          paintedRun(image.height(), [&](int y) { return differs(centreX, y); });
      const int side = bottom - top + 1;
      EXPECT_GE(side, 10);
      EXPECT_NEAR(centreX, 7 + (200 - 14) * 30 / 100, 3) << "the handle stands for the value";
      // Round: the corners of the square round it are left to the window.
      const int half = side / 2;
      for (const QPoint corner : {QPoint(centreX - half, top), QPoint(centreX + half, top),
                                  QPoint(centreX - half, bottom), QPoint(centreX + half, bottom)})
        EXPECT_FALSE(differs(corner.x(), corner.y())) << corner.x() << "," << corner.y();
      EXPECT_GE(test::strongestContrast(image.copy(centreX, top, 1, 2), background), 3.0)
          << "the handle's frame";

      const int trackRow = (top + bottom) / 2;
      const int playedX = (centreX - half) / 2;
      const int restX = (centreX + half + image.width()) / 2;
      const QColor played = image.pixelColor(playedX, trackRow);
      const QColor rest = image.pixelColor(restX, trackRow);
      EXPECT_EQ(played.rgb(), palette.color(QPalette::Link).rgb()) << "the part played";
      EXPECT_EQ(rest.rgb(), palette.color(QPalette::Base).rgb()) << "the rest of the track";
      EXPECT_GE(test::contrastRatio(played, background), 3.0) << "the part played";
      EXPECT_GE(test::contrastRatio(played, rest), 3.0)
          << "the part played, " << played.name().toStdString() << ", from the rest, "
          << rest.name().toStdString();
      EXPECT_GE(test::strongestContrast(image.copy(restX, trackRow - 3, 1, 3), background), 3.0)
          << "the frame of the rest";
      // A thin track: nothing a little way above or below it.
      EXPECT_FALSE(differs(playedX, trackRow - 4));
      EXPECT_FALSE(differs(playedX, trackRow + 4));
    }
  });
}

// A progress bar is a flat track like a slider's, in both appearances and on every background:
// framed at 3:1 from what surrounds it, each part one colour, and the part done at 3:1 from the
// part left and from the window, as long as its share (Fusion's bevelled bar was framed at
// 2.02:1 on light; on dark its empty part stood at 1.24:1 from the window in a 1.08:1 frame, so
// what was left could not be seen).
TEST(ColloquayTheme, progressBarsAreAFlatTrack) {
  inEachAppearance([&](Theme::Appearance appearance) {
    for (const auto& [surroundingName, surrounding] : surroundingsOf(appearance)) {
      SCOPED_TRACE(caseName(appearance, "progress bar", surroundingName));
      const PaintedControl painted = paintedOn(makeProgressBar, surrounding);
      test::expectFlatBarShowing(1.0 / 3, painted.image, painted.place, surrounding);
    }
  });
}

// The main action of a screen is filled flat in the selection colour, with the rounded
// corners of every push button, and titled at 4.5:1 against that fill; a plain button that
// Return presses is drawn like any other, so the fill marks the main action alone.
TEST(ColloquayTheme, theMainActionIsFilledFlatAndReadsOnItsFill) {
  inEachAppearance([&](Theme::Appearance appearance) {
    const QPalette palette = Theme::palette(appearance);
    const QColor fill = palette.color(QPalette::Highlight);
    EXPECT_GE(test::contrastRatio(palette.color(QPalette::HighlightedText), fill), 4.5);
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(400, 60);
    auto* main = new QPushButton(QStringLiteral("同意并继续"), &window);
    main->setDefault(true);
    makeProminent(main);
    auto* plain = new QPushButton(QStringLiteral("上一步"), &window);
    auto* defaultPlain = new QPushButton(QStringLiteral("上一步"), &window);
    defaultPlain->setDefault(true);
    for (QPushButton* button : {main, plain, defaultPlain})
      button->resize(110, 32);
    main->move(10, 10);
    plain->move(140, 10);
    defaultPlain->move(270, 10);
    window.show();
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    const QImage drawn = image.copy(main->geometry());
    EXPECT_EQ(drawn.pixelColor(6, 4), fill);
    EXPECT_EQ(drawn.pixelColor(6, drawn.height() - 4), fill);
    EXPECT_NE(drawn.pixelColor(0, 0), fill);
    double strongest = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x)
        strongest = std::max(strongest, test::contrastRatio(drawn.pixelColor(x, y), fill));
    EXPECT_GE(strongest, 4.5);
    EXPECT_EQ(image.copy(defaultPlain->geometry()), image.copy(plain->geometry()));
  });
}

// An alert's destructive action is titled in red, whichever way the alert added it.
TEST(ColloquayTheme, anAlertsDestructiveActionIsTitledInRed) {
  inEachAppearance([&](Theme::Appearance appearance) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("删除？"), QStringLiteral("无法恢复"));
    QPushButton* remove = box.addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.show();
    QApplication::processEvents();
    const QColor red = Theme::color(Theme::SystemColor::red, appearance);
    EXPECT_TRUE(containsColour(remove->grab().toImage(), red));
    EXPECT_FALSE(containsColour(cancel->grab().toImage(), red));
  });
}

// A framed field's text starts well inside its frame, not 2 or 3 pixels from it; a field
// without a frame of its own (a search box's) keeps the text where the box puts it.
TEST(ColloquayTheme, fieldTextKeepsRoomFromTheFrame) {
  Theme::installStyle();
  QLineEdit framed;
  framed.resize(200, 28);
  framed.show();
  EXPECT_GE(framed.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), 6);
  QLineEdit bare;
  bare.setFrame(false);
  bare.resize(200, 28);
  bare.show();
  EXPECT_LT(bare.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), 6);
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
