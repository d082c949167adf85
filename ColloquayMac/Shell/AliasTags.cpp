#include "ColloquayMac/Shell/AliasTags.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/FlowLayout.h"

#include <QLabel>
#include <QPainter>

namespace tov {
namespace {

// One alias on a capsule of the quaternary fill.
class AliasTag : public QLabel {
public:
  AliasTag(const QString& alias, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("aliasTag"));
    setTextFormat(Qt::PlainText);
    setText(alias);
    setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
    setContentsMargins(8, 2, 8, 2);
  }

protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill));
      const QRectF bounds = QRectF(rect());
      const qreal radius = bounds.height() / 2;
      painter.drawRoundedRect(bounds, radius, radius);
    }
    QLabel::paintEvent(event);
  }
};

} // namespace

AliasTags::AliasTags(QWidget* parent)
    : QWidget(parent), m_layout(new FlowLayout(tagSpacing, this)) {
  setVisible(false);
}

AliasTags::~AliasTags() = default;

void AliasTags::setAliases(const QStringList& aliases) {
  if (aliases == m_aliases)
    return;
  m_aliases = aliases;
  while (QLayoutItem* item = m_layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString& alias : aliases)
    m_layout->addWidget(new AliasTag(alias, this));
  setVisible(!aliases.isEmpty());
  updateGeometry();
}

} // namespace tov
