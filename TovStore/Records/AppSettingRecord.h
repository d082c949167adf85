#pragma once

#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>

namespace tov {

// One row of appSetting: a setting kept in the database rather than in the user defaults.
// The table has none of the common columns; `key` is its primary key. Not equatable.
struct AppSettingRecord {
  QString key;
  QString value;
  QDateTime updatedAt;  // when the setting was last saved

  // The settings stored here.
  static QString outputLanguageKey() { return QStringLiteral("outputLanguage"); }

  static constexpr const char* table = "appSetting";
  static constexpr auto fields() {
    using R = AppSettingRecord;
    return std::tuple{Field{"key", &R::key}, Field{"value", &R::value},
                      Field{"updatedAt", &R::updatedAt}};
  }
};

} // namespace tov
