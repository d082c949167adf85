#include "ColloquayMac/Onboarding/OnboardingHeader.h"

#include "ColloquayMac/Onboarding/SecondaryText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace tov {

namespace {
constexpr int symbolSize = 40;
}

OnboardingHeader::OnboardingHeader(const QIcon& symbol, const QString& title,
                                   const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_image(new QLabel(this)),
      m_title(new QLabel(title, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  m_image->setAlignment(Qt::AlignCenter);
  m_image->setAccessibleName(QString());
  paintSymbol();
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          [this] { paintSymbol(); });
  m_title->setObjectName(QStringLiteral("onboardingTitle"));
  m_title->setFont(ColloquayTheme::serifFont(ColloquayTheme::TextStyle::title, QFont::Bold));
  m_title->setAlignment(Qt::AlignCenter);
  column->addWidget(m_image);
  column->addWidget(m_title);
  if (subtitle)
    setSubtitle(*subtitle);
}

OnboardingHeader::~OnboardingHeader() = default;

void OnboardingHeader::setSubtitle(const QString& subtitle) {
  if (!m_subtitle) {
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("onboardingSubtitle"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    useSecondaryText(*m_subtitle);
    layout()->addWidget(m_subtitle);
  }
  m_subtitle->setText(subtitle);
}

void OnboardingHeader::paintSymbol() {
  // The symbol is tinted like a template image: its shape in the accent colour.
  QPixmap shape = m_symbol.pixmap(symbolSize, symbolSize);
  QPixmap tinted(shape.size());
  tinted.setDevicePixelRatio(shape.devicePixelRatio());
  tinted.fill(Qt::transparent);
  QPainter painter(&tinted);
  painter.drawPixmap(0, 0, shape);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(tinted.rect(), ColloquayTheme::current(ColloquayTheme::SystemColor::accent));
  painter.end();
  m_image->setPixmap(tinted);
}

} // namespace tov
