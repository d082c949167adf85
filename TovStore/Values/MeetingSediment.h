#pragma once

#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/SedimentCandidateRecord.h"
#include "TovStore/Records/SedimentJobRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tov {

// What a meeting's knowledge tab shows, read in one transaction.
struct MeetingSediment {
  std::optional<SedimentJobRecord> job;
  QList<SedimentCandidateRecord> candidates;  // every status, by creation, then id
  QString projectID;           // the meeting's; the system project when no meeting has the id
  QList<PersonRecord> people;  // the project's live people, by name, then id

  friend bool operator==(const MeetingSediment&, const MeetingSediment&) = default;
};

// What one review decision created and changed, so that it can be taken back.
struct SedimentUndo {
  QStringList candidateIDs;  // the candidates whose status changed, in the order handled
  QStringList createdPersonIDs;
  QStringList createdTodoIDs;
  QStringList createdCardIDs;
  QStringList createdHotwordIDs;
  QStringList createdRuleIDs;
  QStringList createdMentionIDs;                  // only mentions the decision added
  QStringList createdIgnoreIDs;                   // only ignore rows the decision added
  QHash<QString, CandidateStatus> priorStatuses;  // candidate id -> status before
  std::optional<QString> mergedPersonID;          // the person a candidate was merged into
  QStringList addedAliases;                       // aliases that merge added to it
  std::optional<QString> filledRole;              // what it wrote into an empty role
  std::optional<QString> filledOrganization;      // and into an empty organization
  // candidate id -> the person, todo, card, hotword or rule row keeping it made; an undo
  // leaves a candidate decided while that row stays
  QHash<QString, QString> createdRows;

  friend bool operator==(const SedimentUndo&, const SedimentUndo&) = default;
};

} // namespace tov
