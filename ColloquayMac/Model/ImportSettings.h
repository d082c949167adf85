#pragma once

#include <QString>

namespace tov {

// The choices that apply to every file of one import run.
struct ImportSettings {
  QString projectID;
  // The speech-to-text configuration that transcribes the meetings.
  QString providerConfigID;
  bool useLibrary = true;
  bool outlineEnabled = false;

  friend bool operator==(const ImportSettings&, const ImportSettings&) = default;
};

} // namespace tov
