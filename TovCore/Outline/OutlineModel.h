#pragma once

#include "TovCore/Support/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

// Values of the live outline shared by the outline logic, the outline runner, the outline
// store and the views. Lengths are user-perceived characters of text trimmed of whitespace
// and newlines at both ends.
namespace tov {

// One piece of a meeting's transcript as the outline sees it: a transcript segment, or a
// gap marker (a stretch without captured audio, whose text is the marker paragraph).
struct OutlineSegment {
  QString id;
  std::int64_t startMs = 0;  // from the meeting's start
  std::int64_t endMs = 0;
  std::optional<QString> speaker;
  QString text;
  bool isInterruption = false;

  friend bool operator==(const OutlineSegment&, const OutlineSegment&) = default;
};

// One top-level topic with at most five points.
struct OutlineNode {
  QString id;  // "on-" and 16 hexadecimal digits, see OutlineText::makeNode
  QString title;
  std::optional<std::int64_t> anchorMs;  // where the topic begins in the meeting
  QStringList children;

  friend bool operator==(const OutlineNode&, const OutlineNode&) = default;
};

// JSON: {"id":…,"title":…,"anchorMs":…,"children":[…]}; "anchorMs" is left out without an
// anchor and may be missing or null when read. Reading throws JsonError for a missing
// required key or a value of another type.
void to_json(json::Json& j, const OutlineNode& node);
void to_json(json::OrderedJson& j, const OutlineNode& node);
void from_json(const json::Json& j, OutlineNode& node);
void from_json(const json::OrderedJson& j, OutlineNode& node);

// live: paced steps while recording; drain: works through everything still pending.
enum class OutlineRunMode { live, drain };

namespace OutlineLimits {
inline constexpr int batchMaxSegments = 10;   // context included
inline constexpr int batchMaxChars = 6000;    // context included; the first new one always fits
inline constexpr int batchContextSegments = 1;
inline constexpr int promptOutlineChars = 1200;
inline constexpr int memoryChars = 800;
inline constexpr int maxChildren = 5;
inline constexpr int titleMaxChars = 90;
inline constexpr int childMaxChars = 120;
inline constexpr int liveMaxOutputTokens = 1600;
inline constexpr int drainMaxOutputTokens = 2400;
inline constexpr std::chrono::seconds liveTimeout{35};
inline constexpr std::chrono::seconds drainTimeout{45};
inline constexpr int noChangeMinChars = 500;
inline constexpr int noChangeMaxStrikes = 1;
inline constexpr int drainMaxBatches = 16;
inline constexpr int noChangeMinSegments = 2;
} // namespace OutlineLimits

} // namespace tov

