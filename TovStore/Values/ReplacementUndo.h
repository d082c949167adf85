#pragma once

#include "TovCore/Knowledge/TextReplacer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tov {

// The library texts a replacement rewrites: todo owners and card holders of one project.
struct LibrarySyncRules {
  QString projectID;
  QList<ReplacementRule> rules;
  QStringList protectedTerms;  // terms that must come out unchanged

  friend bool operator==(const LibrarySyncRules&, const LibrarySyncRules&) = default;
};

// Everything one replacement across meetings changed, so that it can be taken back where
// nothing has changed the texts since.
struct ReplacementUndo {
  struct TextChange {
    QString id;  // the segment, todo or card
    QString oldText;
    QString newText;

    friend bool operator==(const TextChange&, const TextChange&) = default;
  };
  struct NodeChange {
    QString nodeID;
    QString oldTitle;
    QStringList oldChildren;
    QString newTitle;
    QStringList newChildren;

    friend bool operator==(const NodeChange&, const NodeChange&) = default;
  };

  QList<TextChange> segmentTexts;  // in the order written
  // Meeting id -> one entry per node of its new outline that it had stored, in outline
  // order, changed or not.
  QHash<QString, QList<NodeChange>> outlines;
  QHash<QString, QString> createdVersions;  // meeting id -> the note version made for it
  QHash<QString, QString> previousCurrent;  // meeting id -> the version current before
  QList<TextChange> todoOwners;
  QList<TextChange> cardHolders;
  QSet<QString> changedMeetings;  // every meeting with at least one replacement
  // The store's record of the replacement, which its undo takes over; empty for none.
  QString runID;

  // Nothing to take back (previousCurrent and changedMeetings are not consulted).
  [[nodiscard]] bool isEmpty() const {
    return segmentTexts.isEmpty() && outlines.isEmpty() && createdVersions.isEmpty() &&
           todoOwners.isEmpty() && cardHolders.isEmpty();
  }

  friend bool operator==(const ReplacementUndo&, const ReplacementUndo&) = default;
};

} // namespace tov
