#include "ColloquayMac/Shell/SegmentedPicker.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace tov {
namespace {

constexpr auto positionProperty = "segmentPosition";

// One strip of joined segments with rounded outer ends; the chosen segment is filled with
// the selection colour, the one accent of selections and primary actions. The colours are
// written into the sheet, so it is set again when the appearance changes.
QString stripStyle() {
  const QPalette palette = QApplication::palette();
  const auto name = [](const QColor& colour) { return colour.name(QColor::HexArgb); };
  return QStringLiteral(
             "QPushButton { padding: 3px 12px; border: 1px solid %1; border-left: none;"
             " background: %2; color: %3; border-radius: 0; }"
             "QPushButton:checked { background: %4; border-color: %4; color: %5; }"
             "QPushButton:disabled { color: %6; }"
             "QPushButton:checked:disabled { background: %1; border-color: %1; }"
             "QPushButton[segmentPosition=\"first\"], QPushButton[segmentPosition=\"only\"] {"
             " border-left: 1px solid %1; border-top-left-radius: 6px;"
             " border-bottom-left-radius: 6px; }"
             "QPushButton[segmentPosition=\"first\"]:checked,"
             " QPushButton[segmentPosition=\"only\"]:checked { border-left-color: %4; }"
             "QPushButton[segmentPosition=\"last\"], QPushButton[segmentPosition=\"only\"] {"
             " border-top-right-radius: 6px; border-bottom-right-radius: 6px; }")
      .arg(name(ColloquayTheme::current(ColloquayTheme::Color::border)),
           name(palette.color(QPalette::Base)), name(palette.color(QPalette::ButtonText)),
           name(palette.color(QPalette::Highlight)), name(palette.color(QPalette::HighlightedText)),
           name(palette.color(QPalette::Disabled, QPalette::ButtonText)));
}

// A segment: as wide as its title up to one line measure, and narrower where the strip has
// less room, down to a short measure; its title, which stays whole, is then drawn cut in the
// middle with "…". A project's name in a title once made a sheet 76,000 pixels wide.
class Segment final : public QPushButton {
public:
  using QPushButton::QPushButton;

  [[nodiscard]] QSize sizeHint() const override {
    QSize hint = QPushButton::sizeHint();
    hint.rwidth() -= std::max(0, titleWidth() - lineMeasure(fontMetrics()));
    return hint;
  }
  [[nodiscard]] QSize minimumSizeHint() const override {
    QSize hint = QPushButton::sizeHint();
    hint.rwidth() -= std::max(0, titleWidth() - fontMetrics().averageCharWidth() * 20);
    return hint;
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    option.text = fontMetrics().elidedText(text(), Qt::ElideMiddle, contents.width(),
                                           Qt::TextShowMnemonic);
    painter.drawControl(QStyle::CE_PushButton, option);
  }

private:
  [[nodiscard]] int titleWidth() const {
    if (m_measured != text() || m_measuredFont != font()) {
      m_measured = text();
      m_measuredFont = font();
      m_titleWidth = fontMetrics().horizontalAdvance(m_measured);
    }
    return m_titleWidth;
  }

  // The title last measured, in the font it was measured in, and its width.
  mutable QString m_measured;
  mutable QFont m_measuredFont;
  mutable int m_titleWidth = 0;
};

} // namespace

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)) {
  setObjectName(QStringLiteral("segmentedPicker"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  m_group->setExclusive(true);
  for (qsizetype index = 0; index < titles.size(); ++index) {
    auto* segment = new Segment(titles.at(index), this);
    segment->setCheckable(true);
    segment->setAutoDefault(false);
    segment->setFocusPolicy(Qt::TabFocus);
    segment->installEventFilter(this);
    row->addWidget(segment, 1);
    m_group->addButton(segment, static_cast<int>(index));
  }
  if (!titles.isEmpty())
    m_group->button(0)->setChecked(true);
  connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::chosen);
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          [this] { setStyleSheet(stripStyle()); });
  markEnds();
  setStyleSheet(stripStyle());
}

SegmentedPicker::~SegmentedPicker() = default;

int SegmentedPicker::currentIndex() const {
  return m_group->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index) {
  if (QAbstractButton* segment = m_group->button(index))
    segment->setChecked(true);
}

QAbstractButton* SegmentedPicker::segment(int index) const {
  return m_group->button(index);
}

bool SegmentedPicker::eventFilter(QObject* watched, QEvent* event) {
  // A segment shown or hidden moves the strip's rounded ends.
  if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
    markEnds();
  return QWidget::eventFilter(watched, event);
}

void SegmentedPicker::markEnds() {
  QList<QAbstractButton*> shown;
  for (QAbstractButton* segment : m_group->buttons())
    if (!segment->isHidden())
      shown.append(segment);
  for (QAbstractButton* segment : m_group->buttons()) {
    const qsizetype at = shown.indexOf(segment);
    const char* position = shown.size() == 1    ? "only"
                           : at == 0             ? "first"
                           : at == shown.size() - 1 ? "last"
                                                 : "middle";
    if (segment->property(positionProperty).toByteArray() == position)
      continue;
    segment->setProperty(positionProperty, QByteArray(position));
    // The sheet's selectors read the property when the segment is polished.
    segment->style()->unpolish(segment);
    segment->style()->polish(segment);
  }
}

} // namespace tov
