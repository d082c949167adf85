#include "ColloquayMac/Onboarding/OnboardingSymbols.h"

#include "ColloquayMac/Shell/Icons.h"

namespace tov::OnboardingSymbols {

namespace {

QString themeName(Symbol symbol) {
  switch (symbol) {
  case Symbol::welcome:
  case Symbol::services:
    return QStringLiteral("audio-volume-high");
  case Symbol::microphone:
    return Icons::freedesktopName(Icons::Symbol::microphone);
  case Symbol::transcript:
    return QStringLiteral("format-justify-left");
  case Symbol::notes:
    return QStringLiteral("x-office-document");
  case Symbol::library:
    return QStringLiteral("accessories-dictionary");
  case Symbol::shield:
    return QStringLiteral("security-high");
  case Symbol::ready:
    return QStringLiteral("emblem-ok");
  }
  return {};
}

} // namespace

QIcon icon(Symbol symbol) {
  if (symbol == Symbol::microphone)
    return Icons::icon(Icons::Symbol::microphone);
  return QIcon::fromTheme(themeName(symbol), Icons::icon(Icons::Symbol::application));
}

} // namespace tov::OnboardingSymbols
