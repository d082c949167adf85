/*
 * Paints the sidebar's rows, gives their heights and shows the tooltips of a meeting row's badges.
 * The model's row kind picks the branch in paint and the height in sizeHint. A meeting row's
 * geometry comes from layoutMeeting, which both paint and helpEvent call, so a tooltip answers
 * over the same rectangles as the drawn badges. The vertical numbers in layoutMeeting and in
 * sizeHint describe one and the same row and have to be changed together. Nothing about a row is
 * kept between calls; the one stored value is the caption's height.
 */
#include "ColloquayMac/Sidebar/SidebarRowDelegate.h"

#include "ColloquayMac/Model/SidebarTreeModel.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Recording/RecordingColors.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace tov {
namespace {

using Kind = SidebarTreeModel::RowKind;
using Symbol = Icons::Symbol;
using Theme = ColloquayTheme;

// Also the lower bound of a single-line row's height in sizeHint, so that a small font can't make
// a row shorter than its icon.
constexpr int rowIconSize = 16;
constexpr int badgeSpacing = 4;

Kind kindOf(const QModelIndex& index) {
  return static_cast<Kind>(index.data(SidebarTreeModel::rowKindRole).toInt());
}

Symbol entrySymbol(LibraryKind kind) {
  switch (kind) {
  case LibraryKind::people:
    return Symbol::people;
  case LibraryKind::todos:
    return Symbol::checklist;
  case LibraryKind::cards:
    return Symbol::idea;
  case LibraryKind::vocabulary:
    return Symbol::vocabulary;
  }
  // Reached by a value outside the enum, which the cast from the role's integer lets through.
  return Symbol::people;
}

struct NoteBadgeLook {
  Symbol symbol;
  Icons::ColorSource colour;
  const char* help;
};

// The symbol, colour and tooltip of a meeting's notes badge, or nothing when the role holds no
// value. layoutMeeting reserves room by has_value() and paint draws by the same result, so a new
// state added here gets its place and its tooltip too. The help text is a key that helpEvent
// localizes when it is needed.
std::optional<NoteBadgeLook> noteBadgeLook(const QModelIndex& index) {
  const QVariant badge = index.data(SidebarTreeModel::noteBadgeRole);
  if (!badge.isValid())
    return std::nullopt;
  switch (static_cast<NoteBadge>(badge.toInt())) {
  case NoteBadge::generating:
    return NoteBadgeLook{Symbol::more, Icons::secondaryColor, "纪要生成中"};
  case NoteBadge::ready:
    return NoteBadgeLook{Symbol::notes, Icons::secondaryColor, "已有纪要"};
  case NoteBadge::partial:
    return NoteBadgeLook{Symbol::caution, RecordingColors::orange, "纪要部分完成"};
  }
  return std::nullopt;
}

// Where a meeting row's parts go.
struct MeetingLayout {
  QRect title;
  QRect imported;  // empty without
  QRect notes;     // empty without
  QRect pending;   // empty without
  QRect caption;
};

// Places the parts from both ends: the capsule takes its room at the right, the badges reserve
// theirs, and the title gets what is left, with the badges following directly after it. Example: a
// row 200 wide at x 0 gives an area from 4 to 193. A capsule 20 wide starts at 174, so the limit
// becomes 170. With two badges (40) the title gets at most 170 - 4 - 40 = 126, the icons start at
// 134 and 154, and the last ends at 169, which keeps the 4 pixels before the capsule.
MeetingLayout layoutMeeting(const QStyleOptionViewItem& option, const QModelIndex& index) {
  MeetingLayout layout;
  const QRect area = option.rect.adjusted(4, 5, -6, -5);
  const QFontMetrics titleMetrics(option.font);
  const QFont captionFont = Theme::font(Theme::TextStyle::caption);
  const QFontMetrics captionMetrics(captionFont);
  const int titleHeight = titleMetrics.height();
  int right = area.right();
  const QVariant pending = index.data(SidebarTreeModel::pendingCountRole);
  if (pending.isValid()) {
    QFont bold = Theme::font(Theme::TextStyle::caption2);
    bold.setBold(true);
    // Six pixels on either side of the digits. The font has to be the bold caption2 that paint
    // uses, or the number would not fit its capsule.
    const int width = QFontMetrics(bold).horizontalAdvance(QString::number(pending.toLongLong())) + 12;
    const int height = QFontMetrics(bold).height() + 2;
    // QRect's right() is the last pixel inside, hence the + 1: a width of 20 ending at 193 starts
    // at 174. The top may lie above the area's when the capsule is taller than the title line.
    layout.pending = QRect(right - width + 1, area.top() + (titleHeight - height) / 2, width, height);
    right = layout.pending.left() - badgeSpacing;
  }
  const bool imported = index.data(SidebarTreeModel::importedRole).toBool();
  const bool notes = noteBadgeLook(index).has_value();
  const int badges =
      (imported ? rowIconSize + badgeSpacing : 0) + (notes ? rowIconSize + badgeSpacing : 0);
  const QString title = shownText(index.data(Qt::DisplayRole).toString());
  // The width rounded up: a title of Latin letters among Chinese ones is some pixels and a
  // fraction wide, and the whole pixels alone left it a fraction short of room, so it was cut.
  const int titleWidth =
      std::min(static_cast<int>(std::ceil(QFontMetricsF(option.font).horizontalAdvance(title))),
               right - area.left() - badges);
  // In a very narrow sidebar the room for the title can become negative; it is then held at 0 and
  // the badges start near the left edge.
  layout.title = QRect(area.left(), area.top(), std::max(titleWidth, 0), titleHeight);
  int x = layout.title.right() + 1 + badgeSpacing;
  const int iconTop = area.top() + (titleHeight - rowIconSize) / 2;
  if (imported) {
    layout.imported = QRect(x, iconTop, rowIconSize, rowIconSize);
    x += rowIconSize + badgeSpacing;
  }
  if (notes)
    layout.notes = QRect(x, iconTop, rowIconSize, rowIconSize);
  layout.caption = QRect(area.left(), area.top() + titleHeight + 3, area.width(), captionMetrics.height());
  return layout;
}

QColor secondary() {
  return Theme::current(Theme::SystemColor::secondaryLabel);
}

} // namespace

SidebarRowDelegate::SidebarRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      m_captionHeight(QFontMetrics(Theme::font(Theme::TextStyle::caption)).height()) {}

SidebarRowDelegate::~SidebarRowDelegate() = default;

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  // A copy, since the text and icon are cleared for the style's drawing below; the fonts and
  // colours further down come from the option as passed.
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // The selection and hover background as the style draws it, without its text.
  opt.text.clear();
  opt.icon = QIcon();
  QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

  // The view paints its rows with one painter, so the font, pen, brush and antialiasing set below
  // must be undone by the restore at the end, or they would carry over into the next row.
  painter->save();
  const bool selected = option.state & QStyle::State_Selected;
  const QColor ink = selected ? option.palette.color(QPalette::HighlightedText)
                              : option.palette.color(QPalette::Text);
  // On a selected row the secondary text takes the highlight's text colour, as the grey is meant
  // for the plain background.
  const QColor soft = selected ? ink : secondary();
  const QRect area = option.rect.adjusted(4, 0, -6, 0);
  // Symbols in the secondary style unless said otherwise; on a selected row in its text colour.
  const auto drawIcon = [&](Symbol symbol, const QRect& at,
                            Icons::ColorSource colour = Icons::secondaryColor) {
    Icons::icon(symbol, colour).paint(painter, at, Qt::AlignCenter,
                                      selected ? QIcon::Selected : QIcon::Normal);
  };
  // In a row 27 high the centre is at 13, so the icon covers 6 to 21, with 6 pixels above it and 5
  // below.
  const QRect iconRect(area.left(), area.center().y() - rowIconSize / 2 + 1, rowIconSize,
                       rowIconSize);
  const QRect textRect = area.adjusted(rowIconSize + 6, 0, 0, 0);
  switch (kindOf(index)) {
  case Kind::project: {
    drawIcon(index.data(SidebarTreeModel::isSystemProjectRole).toBool() ? Symbol::systemProject
                                                                        : Symbol::project,
             iconRect);
    QFont font = option.font;
    font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(ink);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(font).elidedText(shownText(index.data().toString()), Qt::ElideRight,
                                                    textRect.width()));
    break;
  }
  case Kind::libraryGroup:
    drawIcon(Symbol::library, iconRect);
    // The group has no selection value, so its label needs no variant for a selected row.
    painter->setPen(secondary());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
    break;
  case Kind::libraryEntry: {
    drawIcon(entrySymbol(static_cast<LibraryKind>(index.data(SidebarTreeModel::libraryKindRole).toInt())),
             iconRect);
    painter->setPen(ink);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
    painter->setFont(option.font);
    painter->setPen(soft);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignRight,
                      localized("%lld", index.data(SidebarTreeModel::countRole).toLongLong()));
    break;
  }
  case Kind::meeting: {
    const MeetingLayout layout = layoutMeeting(option, index);
    painter->setPen(ink);
    painter->setFont(option.font);
    painter->drawText(layout.title, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(shownText(index.data().toString()), Qt::ElideRight,
                                                    layout.title.width()));
    // An absent part was left as a default QRect, which is empty, so the layout alone decides what
    // is drawn here.
    if (!layout.imported.isEmpty())
      drawIcon(Symbol::imported, layout.imported);
    if (const auto look = noteBadgeLook(index))
      drawIcon(look->symbol, layout.notes, look->colour);
    if (!layout.pending.isEmpty()) {
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(Theme::current(Theme::Color::accent));
      // A radius of half the height turns both ends into half circles. The accent fill and its
      // text colour stay the same on a selected row.
      painter->drawRoundedRect(layout.pending, layout.pending.height() / 2.0,
                               layout.pending.height() / 2.0);
      QFont bold = Theme::font(Theme::TextStyle::caption2);
      bold.setBold(true);
      painter->setFont(bold);
      painter->setPen(Theme::onAccent(Theme::instance().appearance()));
      painter->drawText(layout.pending, Qt::AlignCenter,
                        localized("%lld", index.data(SidebarTreeModel::pendingCountRole).toLongLong()));
    }
    const QFont captionFont = Theme::font(Theme::TextStyle::caption);
    painter->setFont(captionFont);
    painter->setPen(soft);
    painter->drawText(layout.caption, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(captionFont)
                          .elidedText(index.data(SidebarTreeModel::captionRole).toString(),
                                      Qt::ElideRight, layout.caption.width()));
    break;
  }
  }
  painter->restore();
}

// A meeting row is the margin, the title line, a gap of 3, the caption and the margin, as in
// layoutMeeting. With lines of 17 and 14 that makes 5 + 17 + 3 + 14 + 5 = 44, while another row
// gets 17 + 10 = 27. The width of 100 does not depend on the text, since long titles are elided
// when drawn.
QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int lineHeight = option.fontMetrics.height();
  if (kindOf(index) == Kind::meeting)
    return {100, 5 + lineHeight + 3 + m_captionHeight + 5};
  return {100, std::max(lineHeight, rowIconSize) + 10};
}

bool SidebarRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip && kindOf(index) == Kind::meeting) {
    // Laid out anew for the hovered row. A badge that is absent has a null rectangle, which
    // contains no point, so the tests below need no check of their own for it.
    const MeetingLayout layout = layoutMeeting(option, index);
    QString help;
    if (layout.imported.contains(event->pos()))
      help = localized("导入的录音");
    else if (const auto look = noteBadgeLook(index); look && layout.notes.contains(event->pos()))
      help = localized(look->help);
    else if (layout.pending.contains(event->pos()))
      help = localized("有 %lld 条沉淀待审阅",
                       index.data(SidebarTreeModel::pendingCountRole).toLongLong());
    if (!help.isEmpty()) {
      QToolTip::showText(event->globalPos(), help, view);
      return true;
    }
  }
  // Outside the badges, and for other rows and other help events, the base class answers, for
  // instance with a tooltip the model supplies.
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace tov
