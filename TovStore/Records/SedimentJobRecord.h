#pragma once

#include "TovCore/Support/StoredText.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tov {

enum class SedimentJobStatus { running, done, failed };

template <>
struct StoredCases<SedimentJobStatus> {
  static constexpr std::array cases{StoredCase{SedimentJobStatus::running, u"running"},
                                    StoredCase{SedimentJobStatus::done, u"done"},
                                    StoredCase{SedimentJobStatus::failed, u"failed"}};
};

// The state of a meeting's latest knowledge extraction; one row per meeting, written again
// by every extraction and never soft-deleted.
struct SedimentJobRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString meetingID;
  SedimentJobStatus status;
  std::optional<QString> noteVersionID;     // the note version it read
  std::optional<QString> providerConfigID;  // the language-model configuration it used
  QString modelName;                        // empty when no model was resolved
  QString lastError;                        // empty unless failed

  static constexpr const char* table = "sedimentJob";
  static constexpr auto fields() {
    using R = SedimentJobRecord;
    return std::tuple_cat(commonFields<R>(),
                          std::tuple{Field{"meetingID", &R::meetingID}, Field{"status", &R::status},
                                     Field{"noteVersionID", &R::noteVersionID},
                                     Field{"providerConfigID", &R::providerConfigID},
                                     Field{"modelName", &R::modelName},
                                     Field{"lastError", &R::lastError}});
  }
  friend bool operator==(const SedimentJobRecord&, const SedimentJobRecord&) = default;
};

} // namespace tov
