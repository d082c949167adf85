#pragma once

#include <QColor>
#include <QFont>
#include <QObject>

class QPainter;
class QPalette;
class QRect;
class QWidget;

namespace tov {

// The application's own palette and heading font: six warm paper-and-ink colours with a
// light and a dark value each, the few platform-role colours the views draw with, and the
// serif font of titles. One instance per process knows the current appearance; views read
// the colours while they paint, and a change of appearance installs the matching palette
// on the application, which repaints every widget. Main thread only.
class ColloquayTheme : public QObject {
  Q_OBJECT
public:
  enum class Appearance { light, dark };
  enum class Color { background, sidebarBackground, cardBackground, ink, accent, border };
  // Roles the platform would give on the original desktop; here fixed values per appearance,
  // chosen so that every text colour reads at 4.5:1 on the backgrounds it is drawn on and a
  // field's frame stands at 3:1 from what surrounds it. `accent` fills selections and
  // default buttons under the text colour onAccent(); `link` is the same accent as a text
  // colour; `orange` is
  // the colour of warning texts; `fieldBorder` frames text fields; `currentItemMark` marks
  // the current item of a list (the playing transcript row, the outline's current topic) and
  // stands at 3:1 from the list around it.
  enum class SystemColor {
    label, secondaryLabel, quaternaryFill, red, orange, yellow, green, accent, link, fieldBorder,
    currentItemMark
  };
  enum class TextStyle {
    largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote,
    caption, caption2
  };

  struct RGB {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const RGB&, const RGB&) = default;
  };
  struct RGBPair {
    RGB light;
    RGB dark;
  };

  [[nodiscard]] static RGBPair rgb(Color color);
  // The colour of `pair` under `appearance`, opaque sRGB.
  [[nodiscard]] static QColor dynamicColor(Appearance appearance, const RGBPair& pair);
  [[nodiscard]] static QColor color(Color color, Appearance appearance);
  [[nodiscard]] static QColor color(SystemColor color, Appearance appearance);
  // The text on an accent fill (a selection, a prominent button, a badge): white on light,
  // the dark window's colour on dark, each at 4.5:1 from the accent.
  [[nodiscard]] static QColor onAccent(Appearance appearance);
  // The same under the current appearance.
  [[nodiscard]] static QColor current(Color color);
  [[nodiscard]] static QColor current(SystemColor color);

  // A serif font for titles whose Chinese glyphs come from Noto Serif CJK SC; semibold and
  // heavier give the semibold face, every lighter weight the regular one. Built anew on
  // every call from the application font's size at that moment.
  [[nodiscard]] static QFont serifFont(TextStyle style, QFont::Weight weight);
  // The interface font (Noto Sans CJK SC) at the size of `style`.
  [[nodiscard]] static QFont font(TextStyle style);
  // Point size of `style` relative to the application's body size.
  [[nodiscard]] static qreal pointSize(TextStyle style);

  // Marks `row` as the current item of a list with a bar along its leading edge; the row
  // itself stays untinted, so every text colour keeps its contrast on it. `strength` (0 to 1)
  // fades the bar, for a mark that comes or goes.
  static void paintCurrentItem(QPainter& painter, const QRect& row, qreal strength = 1);

  // Every role in every colour group; the selection's text (HighlightedText) is white on the
  // accent, and Mid carries the field frame the style draws (its disabled value the softer
  // frame of a disabled control).
  [[nodiscard]] static QPalette palette(Appearance appearance);
  // Gives the text of `widget` (a flat button or a label) the palette's link colour, now and
  // after every change of appearance.
  static void showTextAsLink(QWidget& widget);
  // Gives the text of `widget` (a button or a label) the colour `color` of the current
  // appearance, now and after every change of appearance; disabled, it keeps the plain
  // disabled text.
  static void showTextIn(QWidget& widget, SystemColor color);

  [[nodiscard]] static ColloquayTheme& instance();

  [[nodiscard]] Appearance appearance() const { return m_appearance; }
  // Whether the current appearance is the dark one.
  [[nodiscard]] static bool isDark() { return instance().appearance() == Appearance::dark; }
  // Installs the appearance's palette on the application (every widget gets a palette
  // change and repaints) and notifies, when it differs from the current one; also the
  // first time it is called.
  void setAppearance(Appearance appearance);
  // Installs the style, the interface font and the palette of `appearance` (the view tests'
  // application takes the shipped look this way). Call after the QApplication.
  void install(Appearance appearance);
  // Installs the style, the interface font and the palette, then follows the desktop: the
  // portal's "color-scheme" setting over the session bus when a portal answers, else the
  // lightness of the platform's own palette at start. Call once, after the QApplication.
  void followSystem();
  // The application's style (followSystem installs it): Fusion, with text fields, drop-downs,
  // check boxes and radio buttons filled flat in the field colour and framed in the field
  // border colour, list boxes framed in it too, and the changes of ApplicationStyle.
  static void installStyle();

Q_SIGNALS:
  void appearanceChanged(tov::ColloquayTheme::Appearance appearance);

private:
  explicit ColloquayTheme(QObject* parent = nullptr);

  Appearance m_appearance = Appearance::light;
  bool m_installed = false;
  bool m_following = false;
  // The platform's choice, read before our palette replaced the application's.
  Appearance m_platformAppearance;
};

} // namespace tov
