/*
 * Builds the fixed-size privacy pane and carries out its two actions. The constructor loads the
 * stored consent, turns it into a line of text and wires the buttons: one opens the policy page in
 * the system's browser, the other starts the onboarding again. The consent lives in QSettings,
 * which is opened for each use and not kept as a member.
 */
#include "ColloquayMac/Settings/PrivacySettingsView.h"

#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Onboarding/PrivacyBulletList.h"
#include "ColloquayMac/Onboarding/SecondaryText.h"
#include "ColloquayMac/Settings/ThemeBackground.h"
#include "ColloquayMac/Shell/AppNotifications.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/ConsentStore.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace tov {

PrivacySettingsView::PrivacySettingsView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("privacySettings"));
  setFixedSize(paneWidth, paneHeight);
  useThemeBackground(*this, ColloquayTheme::Color::background);

  const QSettings defaults;
  const std::optional<ConsentStore::Consent> consent = ConsentStore::load(defaults);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  auto* bullets = new QGroupBox(this);
  auto* bulletColumn = new QVBoxLayout(bullets);
  bulletColumn->setContentsMargins(12, 4 + 8, 12, 4 + 8);
  bulletColumn->addWidget(new PrivacyBulletList(bullets));
  column->addWidget(bullets);

  auto* actions = new QGroupBox(this);
  auto* actionColumn = new QVBoxLayout(actions);
  actionColumn->setSpacing(10);
  // The label needs just the date, so the optional consent is mapped to an optional date, and a
  // missing consent stays missing.
  m_consent = new QLabel(consentLine(consent ? std::optional<QDateTime>(consent->date) : std::nullopt),
                         actions);
  m_consent->setObjectName(QStringLiteral("consentLine"));
  if (!consent)
    useSecondaryText(*m_consent);
  actionColumn->addWidget(m_consent);
  auto* buttons = new QHBoxLayout;
  m_policy = new QPushButton(localized("查看隐私政策"), actions);
  m_review = new QPushButton(localized("重新查看引导"), actions);
  m_review->setObjectName(QStringLiteral("reviewOnboarding"));
  buttons->addWidget(m_policy);
  // A build without the page's address has nothing to open.
  m_policy->setVisible(!aboutPrivacyPolicyURL().isEmpty());
  buttons->addWidget(m_review);
  buttons->addStretch(1);
  actionColumn->addLayout(buttons);
  column->addWidget(actions);
  column->addStretch(1);

  connect(m_policy, &QPushButton::clicked, this,
          [] { (void)QDesktopServices::openUrl(aboutPrivacyPolicyURL()); });
  connect(m_review, &QPushButton::clicked, this, [this] { reviewOnboarding(); });
}

PrivacySettingsView::~PrivacySettingsView() = default;

// The stored moment is converted to local time before formatting: a consent given at 06:07 UTC
// reads 14:07 in a UTC+8 zone.
QString PrivacySettingsView::consentLine(const std::optional<QDateTime>& date) {
  if (!date)
    return localized("尚未同意");
  // QDateTime's format strings use the C locale: Western digits, 24-hour clock.
  return localized("同意时间：%@", date->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// The order matters: the consent is withdrawn before the onboarding is asked for, so that whoever
// answers the request finds none stored.
void PrivacySettingsView::reviewOnboarding() {
  {
    // The inner scope ends the QSettings object here, and its destructor writes pending changes
    // before the notification goes out.
    QSettings defaults;
    ConsentStore::clear(defaults);
  }
  AppNotifications::postShowOnboarding();
  // window() is the top-level window around this pane, so the whole settings window closes and not
  // just the tab.
  window()->close();
}

} // namespace tov
