#pragma once

#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tov {

// A word the speech-to-text service and the language model should know, in one project's
// vocabulary or in the global one.
struct HotwordRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  std::optional<QString> projectID;  // absent exactly when isGlobal
  bool isGlobal;
  HotwordCategory category;                // never people in rows the store writes
  QString term;                            // trimmed, never empty
  std::optional<QString> sourceMeetingID;  // the meeting it was kept from

  static constexpr const char* table = "hotword";
  static constexpr auto fields() {
    using R = HotwordRecord;
    return std::tuple_cat(commonFields<R>(),
                          std::tuple{Field{"projectID", &R::projectID},
                                     Field{"isGlobal", &R::isGlobal},
                                     Field{"category", &R::category}, Field{"term", &R::term},
                                     Field{"sourceMeetingID", &R::sourceMeetingID}});
  }
  friend bool operator==(const HotwordRecord&, const HotwordRecord&) = default;
};

} // namespace tov
