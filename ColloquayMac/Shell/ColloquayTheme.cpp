#include "ColloquayMac/Shell/ColloquayTheme.h"

#include "ColloquayMac/AppLog.h"
#include "ColloquayMac/Shell/ApplicationStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyleOptionComboBox>
#include <QStyleFactory>
#include <QTextEdit>

namespace tov {
namespace {

using Appearance = ColloquayTheme::Appearance;

constexpr auto portalService = "org.freedesktop.portal.Desktop";
constexpr auto portalPath = "/org/freedesktop/portal/desktop";
constexpr auto portalInterface = "org.freedesktop.portal.Settings";
constexpr auto appearanceNamespace = "org.freedesktop.appearance";
constexpr auto colorSchemeKey = "color-scheme";

QColor pick(Appearance appearance, QColor light, QColor dark) {
  switch (appearance) {
  case Appearance::light:
    return light;
  case Appearance::dark:
    return dark;
  }
  return light;
}

// The portal's value: 1 prefers dark, 2 prefers light, 0 states no preference. Read()
// wraps the value in a second variant, ReadOne() and SettingChanged do not.
std::optional<Appearance> appearanceFromPortal(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  bool ok = false;
  const uint scheme = value.toUInt(&ok);
  if (!ok)
    return std::nullopt;
  if (scheme == 1)
    return Appearance::dark;
  if (scheme == 2)
    return Appearance::light;
  return std::nullopt;
}

QStringList serifFamilies() {
  return {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Serif"),
          QStringLiteral("serif")};
}

QStringList sansFamilies() {
  return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"),
          QStringLiteral("sans-serif")};
}

// Receives the portal's change notices; the session bus can only call a named slot.
class PortalListener : public QObject {
  Q_OBJECT
public:
  PortalListener(ColloquayTheme& theme, Appearance fallback)
      : QObject(&theme), m_theme(theme), m_fallback(fallback) {}

  void listen() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
      qCInfo(appLog) << "no session bus; appearance from the platform palette";
      return;
    }
    if (!bus.connect(QLatin1String(portalService), QLatin1String(portalPath),
                     QLatin1String(portalInterface), QStringLiteral("SettingChanged"), this,
                     SLOT(settingChanged(QDBusMessage))))
      qCWarning(appLog) << "cannot follow the portal's setting changes:" << bus.lastError().message();
    QDBusMessage read = QDBusMessage::createMethodCall(
        QLatin1String(portalService), QLatin1String(portalPath), QLatin1String(portalInterface),
        QStringLiteral("Read"));
    read << QLatin1String(appearanceNamespace) << QLatin1String(colorSchemeKey);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this](QDBusPendingCallWatcher* call) {
                       call->deleteLater();
                       const QDBusPendingReply<QVariant> reply = *call;
                       if (reply.isError()) {
                         qCInfo(appLog) << "no desktop portal for the colour scheme ("
                                        << reply.error().name()
                                        << "); appearance from the platform palette";
                         return;
                       }
                       apply(reply.value());
                     });
  }

public Q_SLOTS:
  // SettingChanged(s namespace, s key, v value).
  void settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 3 &&
        arguments[0].toString() == QLatin1String(appearanceNamespace) &&
        arguments[1].toString() == QLatin1String(colorSchemeKey))
      apply(arguments[2]);
  }

private:
  void apply(const QVariant& value) {
    m_theme.setAppearance(appearanceFromPortal(value).value_or(m_fallback));
  }

  ColloquayTheme& m_theme;
  const Appearance m_fallback;
};

// An editable text view: its frame is a field's boundary.
bool isTextField(const QWidget* widget) {
  if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
    return !edit->isReadOnly();
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
    return !edit->isReadOnly();
  return false;
}

// A framed box that scrolls and is not an editable text: a list, or a column of rows.
bool isListBox(const QWidget* widget) {
  return qobject_cast<const QAbstractScrollArea*>(widget) && !isTextField(widget);
}

// Fusion derives its outlines from the window colour made darker, which vanishes on a dark
// window and stands at 2:1 on a light one. Fields, drop-downs, check boxes, radio buttons and
// list boxes are framed in the palette's Mid (the theme's field border, 3:1 from every
// background) instead, and filled flat with the field colour: a drop-down looks like the field
// it fills in, not a button.
class IndicatorStyle : public QProxyStyle {
public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameLineEdit || (element == PE_Frame && isTextField(widget))) {
      drawFieldFrame(element, *option, *painter);
      return;
    }
    if (element == PE_Frame && isListBox(widget)) {
      // A list shows its focus on its current row; the frame only bounds it.
      QStyleOption unfocused(*option);
      unfocused.state &= ~State_HasFocus;
      drawFieldFrame(element, unfocused, *painter);
      return;
    }
    if (element == PE_IndicatorCheckBox) {
      drawCheckBox(*option, *painter);
      return;
    }
    if (element == PE_IndicatorRadioButton) {
      drawRadioButton(*option, *painter);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (control != CC_ComboBox || !box) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    // Shaded like a plain button while pressed or open, and a little while the pointer rests
    // on it, so that it answers as the buttons beside it do.
    const QColor field = box->palette.color(QPalette::Base);
    QColor fill = field;
    if (box->state.testFlag(State_Enabled)) {
      if (box->state.testAnyFlags(State_Sunken | State_On))
        fill = ApplicationStyle::pressedFill(field, box->palette);
      else if (box->state.testFlag(State_MouseOver))
        fill = ApplicationStyle::pressedFill(field, box->palette, hoveredDepth);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->translate(0.5, 0.5);
    painter->drawRoundedRect(QRectF(box->rect).adjusted(0, 0, -1, -1), 2, 2);
    painter->restore();
    if (box->frame) {
      // A click gives a drop-down the focus; only the keyboard's focus is ringed, as on a button.
      QStyleOptionComboBox framed(*box);
      if (!box->editable && !box->state.testFlag(State_KeyboardFocusChange))
        framed.state &= ~State_HasFocus;
      drawFieldFrame(PE_FrameLineEdit, framed, *painter);
    }
    if (box->subControls.testFlag(SC_ComboBoxArrow)) {
      const QRect room = subControlRect(CC_ComboBox, box, SC_ComboBoxArrow, widget);
      QStyleOption arrow(*box);
      arrow.rect = QRect(0, 0, comboArrowSide, comboArrowSide);
      arrow.rect.moveCenter(room.center());
      proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    }
  }

  // Fusion starts a field's text 2 to 3 pixels inside its frame, which crowds it; the room
  // comes out of the text's width and is added to the field's size hint.
  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override {
    QRect rect = QProxyStyle::subElementRect(element, option, widget);
    if (element == SE_LineEditContents && hasFrame(option))
      rect.adjust(fieldTextInset, 0, -fieldTextInset, 0);
    return rect;
  }

  // A drop-down's text keeps the room of a field's.
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    if (control == CC_ComboBox && part == SC_ComboBoxEditField)
      rect.adjust(fieldTextInset, 0, 0, 0);
    return rect;
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_LineEdit && hasFrame(option))
      result.rwidth() += 2 * fieldTextInset;
    if (type == CT_ComboBox)
      result.rwidth() += fieldTextInset;
    return result;
  }

private:
  static constexpr int fieldTextInset = 4;
  static constexpr int comboArrowSide = 7;
  // A hovered drop-down goes this share of the way to its pressed fill.
  static constexpr qreal hoveredDepth = 0.4;

  // The fill and frame of a check box or radio button: flat in the field colour, darker (on
  // dark lighter) while pressed, framed like a field, and, disabled, in the softer frame.
  static void setUpIndicator(const QStyleOption& option, QPainter& painter) {
    const QPalette& palette = option.palette;
    const bool enabled = option.state.testFlag(State_Enabled);
    const bool keyboardFocus = enabled && option.state.testFlag(State_HasFocus) &&
                               option.state.testFlag(State_KeyboardFocusChange);
    QColor fill = palette.color(QPalette::Base);
    if (option.state.testFlag(State_Sunken))
      fill = fill.lightness() < 128 ? fill.lighter(130) : fill.darker(110);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0.5, 0.5);
    painter.setPen(enabled ? palette.color(keyboardFocus ? QPalette::Link : QPalette::Mid)
                           : palette.color(QPalette::Disabled, QPalette::Mid));
    painter.setBrush(fill);
  }

  // A check box with its check mark or dash in the text colour, which reads on the field at
  // 4.5:1.
  static void drawCheckBox(const QStyleOption& option, QPainter& painter) {
    const QRectF box = QRectF(option.rect).adjusted(0, 0, -1, -1);
    painter.save();
    setUpIndicator(option, painter);
    painter.drawRoundedRect(box, 2, 2);
    const qreal side = box.height();
    QPen mark(option.palette.color(QPalette::Text), std::clamp(side * 0.14, 1.5, 2.5));
    mark.setCapStyle(Qt::RoundCap);
    mark.setJoinStyle(Qt::RoundJoin);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    const QPointF origin = box.topLeft();
    if (option.state.testFlag(State_NoChange)) {
      painter.drawLine(origin + QPointF(side * 0.28, side * 0.5), origin + QPointF(side * 0.72, side * 0.5));
    } else if (option.state.testFlag(State_On)) {
      const QPointF tick[] = {origin + QPointF(side * 0.25, side * 0.52),
                              origin + QPointF(side * 0.43, side * 0.7),
                              origin + QPointF(side * 0.76, side * 0.3)};
      painter.drawPolyline(tick, 3);
    }
    painter.restore();
  }

  // A radio button drawn like a check box, round, with a dot in the text colour when chosen.
  static void drawRadioButton(const QStyleOption& option, QPainter& painter) {
    const qreal side = std::min(option.rect.width(), option.rect.height()) - 1;
    QRectF circle(0, 0, side, side);
    circle.moveCenter(QRectF(option.rect).adjusted(0, 0, -1, -1).center());
    painter.save();
    setUpIndicator(option, painter);
    // A round line a pixel wide, antialiased, falls short of its colour even where it runs
    // upright, and with it short of the frame's 3:1: it is drawn a little wider.
    QPen frame = painter.pen();
    frame.setWidthF(1.3);
    painter.setPen(frame);
    painter.drawEllipse(circle);
    if (option.state.testFlag(State_On)) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(option.palette.color(QPalette::Text));
      const qreal dot = side * 0.22;
      painter.drawEllipse(circle.center(), dot, dot);
    }
    painter.restore();
  }

  static bool hasFrame(const QStyleOption* option) {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    return frame && frame->lineWidth > 0;
  }

  static void drawFieldFrame(PrimitiveElement element, const QStyleOption& option, QPainter& painter) {
    const bool focused = option.state.testFlag(State_HasFocus) && option.state.testFlag(State_Enabled);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0.5, 0.5);
    painter.setBrush(Qt::NoBrush);
    // The focus ring in the accent as a line colour, which stays apart from a dark window too.
    painter.setPen(option.palette.color(focused ? QPalette::Link : QPalette::Mid));
    const QRectF frame = QRectF(option.rect).adjusted(0, 0, -1, -1);
    if (element == PE_FrameLineEdit)
      painter.drawRoundedRect(frame, 2, 2);
    else
      painter.drawRect(frame);
    if (focused)  // a second ring inside, as Fusion marks the focus
      painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 1, 1);
    painter.restore();
  }
};

// Two things keep the colours of the appearance they were made in: an alert's symbol, a
// pixmap drawn when the alert is set up, and the links of a rich text, coloured when the
// text is parsed. Both are made again after a change of appearance.
void remakeFixedColours() {
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
      if (box->icon() != QMessageBox::NoIcon)
        box->setIcon(box->icon());
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->textFormat() == Qt::PlainText ||
          !label->text().contains(QLatin1String("<a "), Qt::CaseInsensitive))
        continue;
      const QString text = label->text();
      label->clear();
      label->setText(text);
    }
  }
}

} // namespace

ColloquayTheme::ColloquayTheme(QObject* parent)
    : QObject(parent),
      m_platformAppearance(QApplication::palette().color(QPalette::Window).lightness() < 128
                               ? Appearance::dark
                               : Appearance::light) {}

ColloquayTheme& ColloquayTheme::instance() {
  static ColloquayTheme* theme = new ColloquayTheme(qApp);
  return *theme;
}

ColloquayTheme::RGBPair ColloquayTheme::rgb(Color color) {
  switch (color) {
  case Color::background:
    return {{251, 249, 245}, {31, 27, 23}};
  case Color::sidebarBackground:
    return {{243, 239, 231}, {38, 33, 28}};
  case Color::cardBackground:
    return {{255, 255, 255}, {42, 36, 31}};
  case Color::ink:
    return {{61, 52, 43}, {179, 162, 139}};
  // One accent per appearance wherever the views use one: as a text colour on every
  // background (4.5:1), as a fill under the selection's text (4.5:1) and as a mark (3:1).
  // On dark, no shade does both on the window and under white: the text on it is dark there.
  case Color::accent:
    return {{165, 72, 50}, {226, 138, 114}};
  case Color::border:
    return {{228, 221, 208}, {58, 51, 43}};
  }
  return {};
}

QColor ColloquayTheme::dynamicColor(Appearance appearance, const RGBPair& pair) {
  const RGB& value = appearance == Appearance::dark ? pair.dark : pair.light;
  return QColor::fromRgbF(value.red / 255.0f, value.green / 255.0f, value.blue / 255.0f, 1.0f);
}

QColor ColloquayTheme::color(Color color, Appearance appearance) {
  return dynamicColor(appearance, rgb(color));
}

QColor ColloquayTheme::color(SystemColor color, Appearance appearance) {
  switch (color) {
  case SystemColor::label:
    return pick(appearance, QColor(38, 33, 28), QColor(236, 229, 219));
  case SystemColor::secondaryLabel:
    return pick(appearance, QColor(61, 52, 43, 200), QColor(236, 229, 219, 160));
  case SystemColor::quaternaryFill:
    return pick(appearance, QColor(120, 100, 80, 34), QColor(220, 200, 180, 34));
  // Dark red is light enough to title a button on the dark button fill, not only to stand on
  // the window.
  case SystemColor::red:
    return pick(appearance, QColor(215, 0, 21), QColor(255, 122, 112));
  case SystemColor::orange:
    return pick(appearance, QColor(160, 76, 0), QColor(255, 159, 10));
  case SystemColor::yellow:
    return pick(appearance, QColor(130, 98, 0), QColor(255, 214, 10));
  case SystemColor::green:
    return pick(appearance, QColor(0, 125, 50), QColor(48, 209, 88));
  // The theme's own accent stands in for the platform's, so that selections, links, marks
  // and the views' tints are one colour.
  case SystemColor::accent:
  case SystemColor::link:
    return ColloquayTheme::color(Color::accent, appearance);
  case SystemColor::fieldBorder:
    return pick(appearance, QColor(138, 128, 116), QColor(150, 136, 118));
  case SystemColor::currentItemMark:
    return ColloquayTheme::color(SystemColor::link, appearance);
  }
  return {};
}

QColor ColloquayTheme::onAccent(Appearance appearance) {
  return pick(appearance, QColor(255, 255, 255), color(Color::background, Appearance::dark));
}

QColor ColloquayTheme::current(Color color) {
  return ColloquayTheme::color(color, instance().appearance());
}

QColor ColloquayTheme::current(SystemColor color) {
  return ColloquayTheme::color(color, instance().appearance());
}

qreal ColloquayTheme::pointSize(TextStyle style) {
  const qreal body = std::max<qreal>(QApplication::font().pointSizeF(), 10.0);
  switch (style) {
  case TextStyle::largeTitle:
    return body * 2.0;
  case TextStyle::title:
    return body * 1.7;
  case TextStyle::title2:
    return body * 1.35;
  case TextStyle::title3:
    return body * 1.15;
  case TextStyle::headline:
  case TextStyle::body:
    return body;
  case TextStyle::subheadline:
  case TextStyle::callout:
    return body * 0.92;
  case TextStyle::footnote:
  case TextStyle::caption:
    return body * 0.85;
  case TextStyle::caption2:
    return body * 0.8;
  }
  return body;
}

QFont ColloquayTheme::serifFont(TextStyle style, QFont::Weight weight) {
  QFont font;
  font.setFamilies(serifFamilies());
  font.setStyleHint(QFont::Serif);
  font.setPointSizeF(pointSize(style));
  font.setWeight(weight >= QFont::DemiBold ? QFont::DemiBold : QFont::Normal);
  return font;
}

QFont ColloquayTheme::font(TextStyle style) {
  QFont font = QApplication::font();
  font.setFamilies(sansFamilies());
  font.setPointSizeF(pointSize(style));
  if (style == TextStyle::headline)
    font.setWeight(QFont::DemiBold);
  return font;
}

void ColloquayTheme::paintCurrentItem(QPainter& painter, const QRect& row, qreal strength) {
  constexpr int markWidth = 4;
  if (strength <= 0)
    return;
  painter.save();
  painter.setOpacity(painter.opacity() * std::min<qreal>(strength, 1));
  painter.fillRect(QRect(row.left(), row.top(), markWidth, row.height()),
                   current(SystemColor::currentItemMark));
  painter.restore();
}

QPalette ColloquayTheme::palette(Appearance appearance) {
  const auto theme = [appearance](Color c) { return color(c, appearance); };
  const auto system = [appearance](SystemColor c) { return color(c, appearance); };
  const QColor text = system(SystemColor::label);
  const QColor secondary = system(SystemColor::secondaryLabel);
  const QColor button = pick(appearance, QColor(255, 255, 255), QColor(58, 51, 43));
  // On dark, fields are lifted off the window a little; the frame does the rest.
  const QColor field = pick(appearance, theme(Color::cardBackground), QColor(50, 44, 38));

  QPalette palette;
  palette.setColor(QPalette::Window, theme(Color::background));
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, field);
  palette.setColor(QPalette::AlternateBase, theme(Color::sidebarBackground));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::PlaceholderText, secondary);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, system(SystemColor::red));
  palette.setColor(QPalette::ToolTipBase, theme(Color::cardBackground));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Highlight, system(SystemColor::accent));
  palette.setColor(QPalette::HighlightedText, onAccent(appearance));
  palette.setColor(QPalette::Link, system(SystemColor::link));
  palette.setColor(QPalette::LinkVisited, system(SystemColor::link));
  palette.setColor(QPalette::Light, pick(appearance, QColor(255, 255, 255), QColor(72, 64, 55)));
  palette.setColor(QPalette::Midlight, theme(Color::border));
  palette.setColor(QPalette::Mid, system(SystemColor::fieldBorder));
  // A disabled control keeps its frame, softer: about 2:1 from what surrounds it and from its
  // own fill (the border colour, once used, is the dark button's fill).
  palette.setColor(QPalette::Disabled, QPalette::Mid,
                   pick(appearance, QColor(183, 176, 168), QColor(102, 92, 80)));
  palette.setColor(QPalette::Dark, pick(appearance, QColor(160, 150, 138), QColor(20, 17, 14)));
  palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    QColor disabled = text;
    disabled.setAlphaF(0.35f);
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  return palette;
}

void ColloquayTheme::showTextAsLink(QWidget& widget) {
  showTextIn(widget, SystemColor::link);
}

void ColloquayTheme::showTextIn(QWidget& widget, SystemColor color) {
  const auto tint = [target = &widget, color] {
    // Set on the widget, so it no longer follows the application's palette by itself.
    QPalette palette = target->palette();
    const QColor shown = current(color);
    for (const auto group : {QPalette::Active, QPalette::Inactive})
      for (const auto role : {QPalette::ButtonText, QPalette::WindowText})
        palette.setColor(group, role, shown);
    target->setPalette(palette);
  };
  tint();
  connect(&instance(), &ColloquayTheme::appearanceChanged, &widget, tint);
}

void ColloquayTheme::setAppearance(Appearance appearance) {
  if (m_installed && appearance == m_appearance)
    return;
  m_installed = true;
  m_appearance = appearance;
  QApplication::setPalette(palette(appearance));
  remakeFixedColours();
  Q_EMIT appearanceChanged(appearance);
}

void ColloquayTheme::installStyle() {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(new IndicatorStyle(new ApplicationStyle(fusion)));
}

void ColloquayTheme::install(Appearance appearance) {
  installStyle();
  QFont interfaceFont = QApplication::font();
  interfaceFont.setFamilies(sansFamilies());
  QApplication::setFont(interfaceFont);
  setAppearance(appearance);
}

void ColloquayTheme::followSystem() {
  if (m_following)
    return;
  m_following = true;
  const Appearance fallback = m_platformAppearance;
  install(fallback);
  auto* listener = new PortalListener(*this, fallback);
  listener->listen();
}

} // namespace tov

#include "ColloquayTheme.moc"
