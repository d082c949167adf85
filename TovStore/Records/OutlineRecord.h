#pragma once

#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/StoredText.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// A meeting's live outline: one state row with what the outline logic needs to go on, and
// one row per top-level node. The two JSON columns hold plain arrays of texts written in the
// outline's own form (see outlineArrayText), not as record JSON.
namespace tov {

// How far a meeting's outline work has come; the store attaches no rule to it except that
// meetings whose outline stopped as partial are not offered for more outline work.
enum class OutlineStatus {
  idle,      // nothing organised yet, or started afresh
  running,   // live steps while the recording grows
  draining,  // a completion run over the rest of the transcript
  complete,  // a completion run left no segment to work in
  partial,   // stopped while transcript remained: cancelled, failed or out of steps
};

template <>
struct StoredCases<OutlineStatus> {
  static constexpr std::array cases{StoredCase{OutlineStatus::idle, u"idle"},
                                    StoredCase{OutlineStatus::running, u"running"},
                                    StoredCase{OutlineStatus::draining, u"draining"},
                                    StoredCase{OutlineStatus::complete, u"complete"},
                                    StoredCase{OutlineStatus::partial, u"partial"}};
};

// One per meeting, made by the first outline write and never deleted; id and createdAt
// never change.
struct OutlineStateRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;  // never set by the outline store
  QString deviceID;
  QString meetingID;
  std::optional<QString> providerConfigID;  // the chat configuration that wrote the outline
  QString modelName;                        // empty when none
  QString memory;                           // empty when none
  QString processedSegmentIDsJSON;          // sorted ascending; "[]" when none
  OutlineStatus status;
  QString lastError;  // the latest failure or stop reason; empty when none
  std::optional<ResolvedOutputLanguage> resolvedLanguage;  // absent until locked

  static constexpr const char* table = "outlineState";
  static constexpr auto fields() {
    using R = OutlineStateRecord;
    return std::tuple_cat(
        commonFields<R>(),
        std::tuple{Field{"meetingID", &R::meetingID},
                   Field{"providerConfigID", &R::providerConfigID},
                   Field{"modelName", &R::modelName}, Field{"memory", &R::memory},
                   Field{"processedSegmentIDsJSON", &R::processedSegmentIDsJSON},
                   Field{"status", &R::status}, Field{"lastError", &R::lastError},
                   Field{"resolvedLanguage", &R::resolvedLanguage}});
  }
  friend bool operator==(const OutlineStateRecord&, const OutlineStateRecord&) = default;
};

// One top-level node. Every save of the outline deletes a meeting's rows and writes new
// ones (new ids, ordinals 0 to n-1); only the text replacement changes rows in place.
struct OutlineNodeRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;  // always absent: node rows are removed, never marked
  QString deviceID;
  QString meetingID;
  QString nodeID;  // the node's own id, kept from save to save
  std::int64_t ordinal;
  QString title;
  std::optional<std::int64_t> anchorMs;
  QString childrenJSON;  // the second-level points in order; "[]" when none

  static constexpr const char* table = "outlineNode";
  static constexpr auto fields() {
    using R = OutlineNodeRecord;
    return std::tuple_cat(commonFields<R>(),
                          std::tuple{Field{"meetingID", &R::meetingID},
                                     Field{"nodeID", &R::nodeID}, Field{"ordinal", &R::ordinal},
                                     Field{"title", &R::title}, Field{"anchorMs", &R::anchorMs},
                                     Field{"childrenJSON", &R::childrenJSON}});
  }
  friend bool operator==(const OutlineNodeRecord&, const OutlineNodeRecord&) = default;
};

// The outline columns' form of a list of texts: a compact JSON array, UTF-8, with "/" left
// unescaped (record JSON escapes it).
[[nodiscard]] QString outlineArrayText(const QStringList& texts);
// The texts of a JSON array of strings in any form; none for anything else.
[[nodiscard]] std::optional<QStringList> outlineArrayTexts(const QString& text);

} // namespace tov
