#pragma once

#include "TovCore/Support/StoredText.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

// Why no audio was captured for a while. Stored as snake-case texts, not the case names.
enum class InterruptionReason {
  manualPause,
  phoneCall,
  otherAudioApp,
  routeChange,
  system,
  unknown
};

template <>
struct StoredCases<InterruptionReason> {
  static constexpr std::array cases{StoredCase{InterruptionReason::manualPause, u"manual_pause"},
                                    StoredCase{InterruptionReason::phoneCall, u"phone_call"},
                                    StoredCase{InterruptionReason::otherAudioApp, u"other_app"},
                                    StoredCase{InterruptionReason::routeChange, u"route_change"},
                                    StoredCase{InterruptionReason::system, u"system"},
                                    StoredCase{InterruptionReason::unknown, u"unknown"}};
};

// A stretch of a meeting without captured audio. Never updated once inserted.
struct MeetingInterruptionRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString meetingID;
  std::int64_t atMs;       // where the gap lies, in the time base of the segments
  double durationSeconds;  // how long nothing was captured
  InterruptionReason reason;

  static constexpr const char* table = "meetingInterruption";
  static constexpr auto fields() {
    using R = MeetingInterruptionRecord;
    return std::tuple_cat(commonFields<R>(),
                          std::tuple{Field{"meetingID", &R::meetingID}, Field{"atMs", &R::atMs},
                                     Field{"durationSeconds", &R::durationSeconds},
                                     Field{"reason", &R::reason}});
  }
  friend bool operator==(const MeetingInterruptionRecord&,
                         const MeetingInterruptionRecord&) = default;
};

} // namespace tov
