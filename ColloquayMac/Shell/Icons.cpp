/*
 * Turns a symbol into a bundled SVG picture whose colour is looked up at drawing time, so an icon
 * follows the palette and the theme without being rebuilt. `icon` maps the symbol to a resource
 * path and wraps it in a `TintedEngine`, which asks its colour source, fills the picture's shape
 * and caches the result. Labels get symbols in two ways: `showBeside` paints into the left margin
 * at each paint event, while `show` sets a finished pixmap and renders it again when the
 * appearance changes.
 */
#include "ColloquayMac/Shell/Icons.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

#include <QApplication>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>

namespace tov::Icons {
namespace {

// Gives the base name that `path` completes. With no default case, the compiler can warn about a
// symbol that has no name here.
QString fileName(Symbol symbol) {
  switch (symbol) {
  case Symbol::microphone:
    return QStringLiteral("audio-input-microphone");
  case Symbol::recording:
    return QStringLiteral("media-record");
  case Symbol::newRecording:
    return QStringLiteral("record-button");
  case Symbol::warning:
    return QStringLiteral("warning");
  case Symbol::caution:
    return QStringLiteral("caution");
  case Symbol::application:
    return QStringLiteral("colloquay");
  case Symbol::welcome:
    return QStringLiteral("waveform-circle");
  case Symbol::people:
    return QStringLiteral("system-users");
  case Symbol::idea:
    return QStringLiteral("help-hint");
  case Symbol::checklist:
    return QStringLiteral("view-list-checklist");
  case Symbol::add:
    return QStringLiteral("list-add");
  case Symbol::remove:
    return QStringLiteral("minus");
  case Symbol::removeItem:
    return QStringLiteral("minus-circle");
  case Symbol::stack:
    return QStringLiteral("stack");
  case Symbol::copy:
    return QStringLiteral("edit-copy");
  case Symbol::headphones:
    return QStringLiteral("audio-headphones");
  case Symbol::transcript:
    return QStringLiteral("text-bubble");
  case Symbol::trash:
    return QStringLiteral("user-trash");
  case Symbol::play:
    return QStringLiteral("media-playback-start");
  case Symbol::pause:
    return QStringLiteral("media-playback-pause");
  case Symbol::paused:
    return QStringLiteral("pause-circle");
  case Symbol::more:
    return QStringLiteral("view-more");
  case Symbol::share:
    return QStringLiteral("document-export");
  case Symbol::systemProject:
    return QStringLiteral("tray");
  case Symbol::project:
    return QStringLiteral("folder");
  case Symbol::newProject:
    return QStringLiteral("folder-new");
  case Symbol::library:
    return QStringLiteral("books");
  case Symbol::vocabulary:
    return QStringLiteral("dictionary");
  case Symbol::imported:
    return QStringLiteral("document-import");
  case Symbol::notes:
    return QStringLiteral("document");
  case Symbol::noContent:
    return QStringLiteral("document-empty");
  case Symbol::addText:
    return QStringLiteral("document-add");
  case Symbol::search:
    return QStringLiteral("search");
  case Symbol::searchFailed:
    return QStringLiteral("search-failed");
  case Symbol::clearSearch:
    return QStringLiteral("clear-field");
  case Symbol::zoomIn:
    return QStringLiteral("zoom-in");
  case Symbol::zoomOut:
    return QStringLiteral("zoom-out");
  case Symbol::services:
    return QStringLiteral("server");
  case Symbol::prompts:
    return QStringLiteral("quote");
  case Symbol::waveform:
    return QStringLiteral("waveform");
  case Symbol::privacy:
    return QStringLiteral("hand");
  case Symbol::shield:
    return QStringLiteral("shield");
  case Symbol::gear:
    return QStringLiteral("gear");
  case Symbol::outline:
    return QStringLiteral("outline");
  case Symbol::hourglass:
    return QStringLiteral("hourglass");
  case Symbol::sparkles:
    return QStringLiteral("sparkles");
  case Symbol::history:
    return QStringLiteral("history");
  case Symbol::interrupted:
    return QStringLiteral("exclamation-circle");
  case Symbol::backlog:
    return QStringLiteral("tray-full");
  case Symbol::info:
    return QStringLiteral("info");
  case Symbol::check:
    return QStringLiteral("checkmark");
  case Symbol::checkCircle:
    return QStringLiteral("check-circle");
  case Symbol::taskDone:
    return QStringLiteral("checkbox-ticked");
  case Symbol::taskOpen:
    return QStringLiteral("checkbox");
  case Symbol::chart:
    return QStringLiteral("chart");
  case Symbol::sourceCode:
    return QStringLiteral("source-code");
  case Symbol::diagram:
    return QStringLiteral("diagram");
  case Symbol::expand:
    return QStringLiteral("expand");
  case Symbol::arrowRight:
    return QStringLiteral("arrow-right");
  }
  // Each case has returned by now. A value outside the enum would be undefined behaviour here, not
  // an empty name.
  Q_UNREACHABLE();
  return {};
}

// The pictures that carry their own colours.
bool keepsItsColors(Symbol symbol) {
  return symbol == Symbol::recording || symbol == Symbol::newRecording;
}

// The application's mark, in the theme's accent of the appearance: its bars are cut out of it,
// and the light accent left them at 3.45:1 from it on a dark window.
QColor markColor() {
  return ColloquayTheme::current(ColloquayTheme::Color::accent);
}

// Paints the bundled picture filled with the colour of the moment: the caller's source
// normally, the palette's highlighted or disabled text when selected or disabled.
class TintedEngine final : public QIconEngine {
public:
  TintedEngine(QString path, ColorSource colour)
      : m_path(std::move(path)), m_picture(m_path), m_colour(colour) {}

  // The copy starts with its own picture but still finds the pixmaps already made, because the
  // cache key doesn't depend on the engine.
  QIconEngine* clone() const override { return new TintedEngine(m_path, m_colour); }
  QString key() const override { return QStringLiteral("colloquay-tinted"); }

  // The picture is a vector drawing, so it can be had at whatever size is asked for.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // A 16 by 16 rect on a device of ratio 2 asks for 32 by 32 pixels and draws them back into the
    // 16 by 16 rect; without the factor the picture would look blurred.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  // `size` is in device pixels.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    const QColor colour = colourFor(mode);
    // The colour is part of the key, so after a change of palette or theme the old entry no longer
    // matches and the picture is tinted afresh. An untinted picture has 0 in that place.
    const QString cacheKey = QStringLiteral("colloquay-icon:%1:%2x%3@%4:%5")
                                 .arg(m_path)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(scale)
                                 .arg(colour.isValid() ? colour.rgba() : 0u);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached))
      return cached;
    // `size` is in device pixels already, so the ratio is 1.0 here; passing `scale` would enlarge
    // the picture twice.
    QPixmap shape = m_picture.pixmap(size, 1.0);
    if (colour.isValid()) {
      QPainter painter(&shape);
      // SourceIn keeps the fill in proportion to the alpha already there: the picture's own
      // colours go, its outline and soft edges stay.
      painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      painter.fillRect(QRect(QPoint(0, 0), shape.size()), colour);
    }
    QPixmapCache::insert(cacheKey, shape);
    return shape;
  }

private:
  // An invalid colour means that the picture keeps its own colours; `scaledPixmap` then skips the
  // tinting.
  QColor colourFor(QIcon::Mode mode) const {
    // Read at each call and not stored, so a new palette takes effect at the next paint.
    const QPalette palette = QApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
      // A coloured picture too: a disabled action in its bright colours looks available.
      return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
      // The highlighted text colour replaces only a tint; a picture without a colour source stays
      // as it is on a selected row.
      return m_colour ? palette.color(QPalette::HighlightedText) : QColor();
    case QIcon::Normal:
    case QIcon::Active:
      break;
    }
    return m_colour ? m_colour() : QColor();
  }

  // Has to stay declared before m_picture, which is built from it: members initialise in this
  // order, and the constructor's parameter has been moved from by then.
  const QString m_path;
  const QIcon m_picture;
  const ColorSource m_colour;
};

// Paints a symbol into the left margin of the label it watches, over what the label drew (its
// style sheet's background included).
class SymbolBesideText final : public QObject {
public:
  // A child of the label, so it is deleted along with the label that its reference points to.
  SymbolBesideText(QLabel& label, QIcon symbol)
      : QObject(&label), m_label(label), m_symbol(std::move(symbol)) {}

  // With a font 16 high the symbol is 16 square and takes 16 + 6 = 22 of margin.
  [[nodiscard]] int side() const { return m_label.fontMetrics().height(); }
  // The margin the symbol takes before the text.
  [[nodiscard]] int room() const { return side() + 6; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The event sent below passes through this filter again; m_painting lets that second pass
    // reach the label instead of recursing without end.
    if (watched != &m_label || event->type() != QEvent::Paint || m_painting)
      return false;
    // The label paints first, then the symbol goes over it.
    m_painting = true;
    QCoreApplication::sendEvent(&m_label, event);
    m_painting = false;
    QPainter painter(&m_label);
    const QRect area = m_label.contentsRect();
    const QIcon::Mode mode = m_label.isEnabled() ? QIcon::Normal : QIcon::Disabled;
    // The contents begin after the margin that `showBeside` widened, so stepping back by room()
    // finds the reserved strip. With contents starting at 22 and a room of 22, the symbol covers 0
    // to 16 and leaves 6 before the text.
    m_symbol.paint(&painter, QRect(area.left() - room(), area.top(), side(), side()),
                   Qt::AlignCenter, mode);
    // The label has handled the event already; returning false would have it paint once more, over
    // the symbol.
    return true;
  }

private:
  QLabel& m_label;
  const QIcon m_symbol;
  bool m_painting = false;
};

} // namespace

// Serves `icon` as a colour source: the function is passed, not its result, so the palette is read
// when the icon is drawn.
QColor textColor() {
  return QApplication::palette().color(QPalette::WindowText);
}

QColor secondaryColor() {
  return ColloquayTheme::current(ColloquayTheme::SystemColor::secondaryLabel);
}

QColor accentColor() {
  // The accent as a line colour: the fill accent is too dark to stand out on a dark page.
  return ColloquayTheme::current(ColloquayTheme::SystemColor::link);
}

QColor selectedTextColor() {
  return QApplication::palette().color(QPalette::HighlightedText);
}

const QList<Symbol>& allSymbols() {
  static const QList<Symbol> symbols = [] {
    QList<Symbol> all;
    // Relies on the enum counting up from 0 without gaps and on arrowRight staying its last value;
    // a symbol added after it would be left out.
    for (int value = 0; value <= static_cast<int>(Symbol::arrowRight); ++value)
      all.append(static_cast<Symbol>(value));
    return all;
  }();
  return symbols;
}

QString path(Symbol symbol) {
  return QStringLiteral(":/icons/%1.svg").arg(fileName(symbol));
}

QIcon icon(Symbol symbol, ColorSource colour) {
  // The QIcon takes ownership of the engine.
  return QIcon(new TintedEngine(path(symbol), colour));
}

QIcon icon(Symbol symbol) {
  if (symbol == Symbol::application)
    return icon(symbol, markColor);
  // A null source leaves the recording pictures in their own colours, except when disabled.
  return icon(symbol, keepsItsColors(symbol) ? nullptr : textColor);
}

void showBeside(QLabel& label, Symbol symbol, ColorSource colour) {
  // Meant for one call per label: another would widen the margin again and leave the earlier
  // painter installed.
  auto* painter = new SymbolBesideText(label, icon(symbol, colour));
  QMargins margins = label.contentsMargins();
  margins.setLeft(margins.left() + painter->room());
  label.setContentsMargins(margins);
  label.installEventFilter(painter);
  // The symbol's colour is read while painting; a new appearance only needs a repaint.
  QObject::connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, &label,
                   [&label] { label.update(); });
}

void show(QLabel& label, Symbol symbol, int side, ColorSource colour) {
  const QIcon picture = icon(symbol, colour);
  const auto paint = [&label, picture, side] {
    // The pixmap holds the colour of this moment, which is why it has to be made again for a new
    // appearance. A side of 16 at ratio 2 is rendered with 32 pixels and still shown at 16.
    label.setPixmap(picture.pixmap(QSize(side, side), label.devicePixelRatioF()));
  };
  paint();
  // One follower per label, so showing another symbol replaces the earlier one's.
  const QString followerName = QStringLiteral("symbolFollowsAppearance");
  // The earlier follower takes its connection with it; left in place, it would put the old symbol
  // back at the next change of appearance. On a label's first symbol nothing is found, and
  // deleting null does nothing.
  delete label.findChild<QObject*>(followerName, Qt::FindDirectChildrenOnly);
  auto* follower = new QObject(&label);
  follower->setObjectName(followerName);
  // With the follower as context, the connection ends when the label deletes its children, so
  // `paint` isn't called on a label that is gone.
  QObject::connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, follower, paint);
}

} // namespace tov::Icons
