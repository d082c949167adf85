#pragma once

#include "TovCore/Knowledge/SyncPlanner.h"
#include "TovCore/Knowledge/TextReplacer.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tov {

enum class NoteSource;

// One rule offered to the user in a rename or correction sheet.
struct SyncRuleOption {
  ReplacementRule rule;
  QString label;        // the line shown for the option
  bool defaultOn = false;  // whether the option starts switched on

  // variant + "→" + target.
  [[nodiscard]] QString id() const;

  friend bool operator==(const SyncRuleOption&, const SyncRuleOption&) = default;
};

[[nodiscard]] inline size_t qHash(const SyncRuleOption& option, size_t seed = 0) {
  return qHashMulti(seed, option.rule.variant, option.rule.target, option.label, option.defaultOn);
}

// A rename or correction prepared for preview and apply.
struct SyncRequest {
  QUuid id;  // new for each request
  QString title;
  QList<SyncRuleOption> options;  // in the order offered
  QStringList meetingIDs;         // the meetings to scan, in order
  NoteSource source;              // of the note versions an apply writes
  QStringList protectedTerms;     // left intact wherever they occur
  std::optional<QString> libraryProjectID;  // whose todo owners and card holders change too

  friend bool operator==(const SyncRequest&, const SyncRequest&) = default;
};

// What the rules would change in one meeting, with what the sheet shows of the meeting.
struct MeetingSyncPreview {
  QString title;        // as stored
  QString projectName;  // empty when the project is not found
  MeetingSyncPlan plan;

  [[nodiscard]] const QString& id() const { return plan.meetingID; }

  friend bool operator==(const MeetingSyncPreview&, const MeetingSyncPreview&) = default;
};

} // namespace tov
