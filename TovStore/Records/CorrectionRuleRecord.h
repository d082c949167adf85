#pragma once

#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tov {

// A wrong text and its correction, applied to new transcripts and, on request, to stored
// meetings. Global rules have no project.
struct CorrectionRuleRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  std::optional<QString> projectID;  // absent exactly when isGlobal
  bool isGlobal;
  QString fromText;                        // trimmed, never empty
  QString toText;                          // trimmed, never empty, never equal to fromText
  bool enabled;                            // takes part in correcting new transcripts
  std::optional<QString> sourceMeetingID;  // the meeting it was kept from

  static constexpr const char* table = "correctionRule";
  static constexpr auto fields() {
    using R = CorrectionRuleRecord;
    return std::tuple_cat(
        commonFields<R>(),
        std::tuple{Field{"projectID", &R::projectID}, Field{"isGlobal", &R::isGlobal},
                   Field{"fromText", &R::fromText}, Field{"toText", &R::toText},
                   Field{"enabled", &R::enabled}, Field{"sourceMeetingID", &R::sourceMeetingID}});
  }
  friend bool operator==(const CorrectionRuleRecord&, const CorrectionRuleRecord&) = default;
};

} // namespace tov
