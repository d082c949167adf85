/*
 * Names the bundled SVG for each symbol and keeps a label showing one in the accent colour,
 * painted at once and again at every appearance change.
 */
#include "ColloquayMac/Onboarding/OnboardingSymbols.h"

#include "ColloquayMac/Shell/Icons.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"

#include <QLabel>

namespace tov::OnboardingSymbols {

namespace {

QString pictureName(Symbol symbol) {
  switch (symbol) {
  case Symbol::welcome:
    return QStringLiteral("onboarding-welcome");
  case Symbol::microphone:
    return Icons::freedesktopName(Icons::Symbol::microphone);
  case Symbol::transcript:
    return Icons::freedesktopName(Icons::Symbol::transcript);
  case Symbol::notes:
    return QStringLiteral("onboarding-notes");
  case Symbol::library:
    return QStringLiteral("onboarding-library");
  case Symbol::shield:
    return QStringLiteral("onboarding-shield");
  case Symbol::services:
    return QStringLiteral("onboarding-services");
  case Symbol::ready:
    return QStringLiteral("onboarding-ready");
  }
  // Reached only by a value outside the enumeration, as the switch covers every symbol.
  return {};
}

} // namespace

QIcon icon(Symbol symbol) {
  return QIcon(QStringLiteral(":/icons/%1.svg").arg(pictureName(symbol)));
}

void showInAccent(QLabel& label, const QIcon& symbol, int side) {
  // The icon and side are copied because the lambda outlives this call. The label is the
  // connection's context object, so Qt drops the connection with it and the captured reference is
  // not used afterwards.
  const auto paint = [&label, symbol, side] {
    label.setPixmap(Icons::tinted(symbol, side, ColloquayTheme::current(ColloquayTheme::SystemColor::accent)));
  };
  paint();
  QObject::connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, &label, paint);
}

} // namespace tov::OnboardingSymbols
