/*
 * Stacks a centred symbol, a title and, once one is given, a subtitle in a single column. The
 * subtitle label is made on first use, so a header without one reserves no row for it.
 */
#include "ColloquayMac/Onboarding/OnboardingHeader.h"
#include "ColloquayMac/Shell/PhraseBreaks.h"

#include "ColloquayMac/Onboarding/SecondaryText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tov {

namespace {
constexpr int symbolSize = 40;
}

OnboardingHeader::OnboardingHeader(Icons::Symbol symbol, const QString& title,
                                   const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent), m_image(new QLabel(this)),
      m_title(new QLabel(title, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  m_image->setAlignment(Qt::AlignCenter);
  m_image->setAccessibleName(QString());
  Icons::show(*m_image, symbol, symbolSize, Icons::accentColor);
  m_title->setObjectName(QStringLiteral("onboardingTitle"));
  m_title->setFont(ColloquayTheme::serifFont(ColloquayTheme::TextStyle::title, QFont::Bold));
  m_title->setAlignment(Qt::AlignCenter);
  column->addWidget(m_image);
  column->addWidget(m_title);
  if (subtitle)
    setSubtitle(*subtitle);
}

OnboardingHeader::~OnboardingHeader() = default;

// The layout skips a hidden label, so this also lowers the header's size hint, which the services
// step measures to decide whether the symbol fits.
void OnboardingHeader::setSymbolShown(bool shown) {
  m_image->setVisible(shown);
}

// Reads the label's own flag, since isVisible() would also be false while a parent is not yet
// shown.
bool OnboardingHeader::isSymbolShown() const {
  return !m_image->isHidden();
}

void OnboardingHeader::setSubtitle(const QString& subtitle) {
  // Later calls reuse the label and only replace its text.
  if (!m_subtitle) {
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("onboardingSubtitle"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    useSecondaryText(*m_subtitle);
    layout()->addWidget(m_subtitle);
  }
  setPhraseWrappedText(*m_subtitle, subtitle);
}

} // namespace tov
