#pragma once

#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovCore/Knowledge/SedimentPayload.h"
#include "TovCore/Support/StoredText.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tov {

// The review state of a knowledge suggestion.
enum class CandidateStatus { pending, kept, merged, ignored };

template <>
struct StoredCases<CandidateStatus> {
  static constexpr std::array cases{StoredCase{CandidateStatus::pending, u"pending"},
                                    StoredCase{CandidateStatus::kept, u"kept"},
                                    StoredCase{CandidateStatus::merged, u"merged"},
                                    StoredCase{CandidateStatus::ignored, u"ignored"}};
};

// The payload column holds {"<group>":{"_0":{…}}}.
template <>
struct record::Column<SedimentPayload> : record::JsonColumn<SedimentPayload> {};

// One knowledge suggestion of one meeting; at most one row per meeting, group and key.
// Never soft-deleted.
struct SedimentCandidateRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString meetingID;
  SedimentGroup kind;  // always the group of the payload
  QString stableKey;   // the suggestion's key within its group
  SedimentPayload payload;
  CandidateStatus status;
  std::optional<QDateTime> decidedAt;  // when it last left pending
  // For a person: the project's people sharing a normalized name or alias; else empty.
  QStringList matchedPersonIDs;

  static constexpr const char* table = "sedimentCandidate";
  static constexpr auto fields() {
    using R = SedimentCandidateRecord;
    return std::tuple_cat(commonFields<R>(),
                          std::tuple{Field{"meetingID", &R::meetingID}, Field{"kind", &R::kind},
                                     Field{"stableKey", &R::stableKey},
                                     Field{"payload", &R::payload}, Field{"status", &R::status},
                                     Field{"decidedAt", &R::decidedAt},
                                     Field{"matchedPersonIDs", &R::matchedPersonIDs}});
  }
  friend bool operator==(const SedimentCandidateRecord&, const SedimentCandidateRecord&) = default;
};

} // namespace tov
