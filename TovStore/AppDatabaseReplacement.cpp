/*
 * Runs replacement rules over the note, segments and outline of meetings and over the owners and
 * holders in the library, and records how to take it all back. Each meeting is planned on a read
 * and rewritten in its own write, which plans again if the texts have changed. The record grows
 * after each finished write; when a later step throws, it is used to undo the earlier ones.
 * Undoing restores a text only where it still reads as the replacement left it, so later edits
 * survive.
 */
#include "TovStore/AppDatabase.h"

#include "TovCore/SyncPlanner.h"
#include "TovStore/LearningCardRecord.h"
#include "TovStore/NoteVersionRecord.h"
#include "TovStore/OutlineRecord.h"
#include "TovStore/RecordID.h"
#include "TovStore/RecordOperations.h"
#include "TovStore/ReplacementStoreError.h"
#include "TovStore/ReplacementUndo.h"
#include "TovStore/StoreLog.h"
#include "TovStore/StoredOutline.h"
#include "TovStore/TodoRecord.h"

#include <QSet>

namespace tov {

namespace {

// The statement must select the ID as its first column; the further arguments are bound to its
// placeholders in order.
QStringList meetingIDs(Transaction& transaction, const QString& sql, const auto&... arguments) {
  Statement rows = transaction.query(sql, arguments...);
  QStringList ids;
  while (rows.step())
    ids.append(rows.text(0));
  return ids;
}

bool isAliveMeeting(Transaction& transaction, const QString& meetingID) {
  return transaction
      .query(QStringLiteral("SELECT 1 FROM meeting WHERE id = ? AND deletedAt IS NULL"), meetingID)
      .step();
}

// Rewrites one meeting inside its own write. `planned` is what a reader saw and `plan` its
// plan; when the texts are no longer those, they are planned again here, so the result is
// that of planning the rows as this write sees them.
ReplacementUndo rewriteMeeting(Transaction& transaction, const QString& meetingID,
                               const SyncTexts& planned, const MeetingSyncPlan& plan,
                               const TextReplacer::RuleSet& rules, NoteSource source,
                               const QString& deviceID, const QDateTime& now) {
  // Returned empty when there is nothing to replace, so such a meeting is not counted among the
  // changed ones.
  ReplacementUndo done;
  // A meeting deleted since it was read has no texts now, so nothing to replace.
  const SyncTexts texts = AppDatabase::readSyncTexts(transaction, meetingID);
  // The regular expressions run again only if the texts differ from those planned; otherwise the
  // finished plan is used and the write stays short.
  const MeetingSyncPlan fresh = texts == planned ? plan : SyncPlanner::plan(texts, rules);
  if (fresh.totalHits() < 1)
    return done;
  done.changedMeetings.insert(meetingID);

  // The note is not changed in place: the new text becomes a new version based on the current one,
  // with the same form, detail level and model name. The old version stays whole, so undoing only
  // has to switch back to it.
  if (fresh.newNoteBody) {
    if (const auto current = AppDatabase::loadCurrentNoteVersion(transaction, meetingID)) {
      const NoteVersionRecord version{.id = newRecordID(),
                                      .createdAt = now,
                                      .updatedAt = now,
                                      .deletedAt = std::nullopt,
                                      .deviceID = deviceID,
                                      .meetingID = meetingID,
                                      .source = source,
                                      .jobID = std::nullopt,
                                      .basedOnVersionID = current->id,
                                      .form = current->form,
                                      .detailLevel = current->detailLevel,
                                      .modelName = current->modelName,
                                      .body = *fresh.newNoteBody,
                                      .isCurrent = true,
                                      .promptTemplateName = std::nullopt};
      // The old version gives up its mark in the same write that brings in the new one, so readers
      // never find two current versions or none.
      transaction.execute(
          QStringLiteral("UPDATE noteVersion SET isCurrent = 0, updatedAt = ? WHERE id = ?"), now,
          current->id);
      insertRecord(transaction, version);
      // Both IDs are needed for undoing: one version is deleted, the other made current again.
      done.createdVersions.insert(meetingID, version.id);
      done.previousCurrent.insert(meetingID, current->id);
    }
  }

  if (!fresh.segmentChanges.isEmpty()) {
    // A planned change holds only the new text, so the old ones are looked up here for the undo
    // record.
    QHash<QString, QString> oldTexts;
    oldTexts.reserve(texts.segments.size());
    for (const SegmentText& segment : texts.segments)
      oldTexts.insert(segment.id, segment.text);
    for (const SegmentText& change : fresh.segmentChanges) {
      const int changed = transaction.execute(
          QStringLiteral("UPDATE segment SET text = ?, updatedAt = ? WHERE id = ?"), change.text,
          now, change.id);
      // The plan rests on rows seen in this same write, so a segment that cannot be updated means
      // that the two do not agree. Throwing ends this write, and the caller then undoes the
      // meetings before it.
      if (changed == 0)
        throw ReplacementStoreError(ReplacementStoreError::Case::notFound);
      done.segmentTexts.append({change.id, oldTexts.value(change.id), change.text});
    }
  }

  if (fresh.newOutline) {
    // Points into the texts read above, which stay unchanged until the function returns.
    QHash<QString, const OutlineNode*> stored;
    for (const OutlineNode& node : texts.outline)
      stored.insert(node.id, &node);
    QList<ReplacementUndo::NodeChange> changes;
    // Nodes are recorded with their old and new content whether or not the rules changed them. A
    // node that was not in the stored outline has nothing to go back to and is left out.
    for (const OutlineNode& node : *fresh.newOutline)
      if (const OutlineNode* before = stored.value(node.id))
        changes.append({node.id, before->title, before->children, node.title, node.children});
    done.outlines.insert(meetingID, changes);
    AppDatabase::writeOutlineNode(transaction, meetingID, *fresh.newOutline, now);
  }
  return done;
}

// Applies the rules to one text column of the library rows, recording each change.
template <class Record>
QList<ReplacementUndo::TextChange>
rewriteLibraryTexts(Transaction& transaction, const QList<Record>& rows, QString Record::*column,
                    const QString& updateSQL, const TextReplacer::RuleSet& rules,
                    const QDateTime& now) {
  // The statement must take the new text, the time and the row ID in that order, and must write
  // the same column that is read here, or the record would not fit the row.
  QList<ReplacementUndo::TextChange> changes;
  for (const Record& row : rows) {
    const ReplacementResult result = rules.apply(row.*column);
    // Rows without a hit are not written, so their update time stays as it was.
    if (result.count < 1)
      continue;
    transaction.execute(updateSQL, result.text, now, row.id);
    changes.append({row.id, row.*column, result.text});
  }
  return changes;
}

// The maps have one entry for each meeting and a later one would replace an earlier one. That
// cannot happen here, as a meeting ID given twice is refused at the start.
void append(ReplacementUndo& into, ReplacementUndo&& from) {
  into.segmentTexts << std::move(from.segmentTexts);
  into.outlines.insert(from.outlines);
  into.createdVersions.insert(from.createdVersions);
  into.previousCurrent.insert(from.previousCurrent);
  into.todoOwners << std::move(from.todoOwners);
  into.cardHolders << std::move(from.cardHolders);
  into.changedMeetings.unite(from.changedMeetings);
}

} // namespace

// The latest meeting comes first; deleted ones are left out.
QStringList AppDatabase::fetchProjectMeetingIDs(const QString& projectID) const {
  return read([&](Transaction& transaction) {
    return meetingIDs(transaction,
                      QStringLiteral("SELECT id FROM meeting WHERE projectID = ? AND deletedAt IS "
                                     "NULL ORDER BY startedAt DESC"),
                      projectID);
  });
}

QStringList AppDatabase::fetchAllMeetingIDs() const {
  return read([](Transaction& transaction) {
    return meetingIDs(
        transaction,
        QStringLiteral("SELECT id FROM meeting WHERE deletedAt IS NULL ORDER BY startedAt DESC"));
  });
}

// One read covers note, segments and outline, so the three parts belong to the same state of the
// meeting.
SyncTexts AppDatabase::fetchSyncTexts(const QString& meetingID) const {
  return read([&](Transaction& transaction) { return readSyncTexts(transaction, meetingID); });
}

// Serves both the planning read and the check inside the write. The two results are compared as a
// whole, so the segments need a fixed order: the ID decides between segments that start at the
// same time. An absent note and empty lists mean that there is nothing to replace.
SyncTexts AppDatabase::readSyncTexts(Transaction& transaction, const QString& meetingID) {
  SyncTexts texts{.meetingID = meetingID, .noteBody = std::nullopt, .segments = {}, .outline = {}};
  // A deleted meeting is shown in no preview and rewritten by no replacement.
  if (!isAliveMeeting(transaction, meetingID))
    return texts;
  if (auto current = loadCurrentNoteVersion(transaction, meetingID))
    texts.noteBody = std::move(current->body);
  Statement segments = transaction.query(
      QStringLiteral("SELECT id, text FROM segment WHERE meetingID = ? AND deletedAt IS NULL "
                     "ORDER BY startMs, id"),
      meetingID);
  while (segments.step())
    texts.segments.append({segments.text(0), segments.text(1)});
  if (auto outline = readStoredOutline(transaction, meetingID))
    texts.outline = std::move(outline->state.nodes);
  return texts;
}

// Counts hits and not rows: an owner text in which the rules hit twice adds 2. It goes over the
// same columns as the replacement but writes nothing, so the number may be outdated once other
// edits come in.
std::int64_t AppDatabase::countLibraryReplacements(const LibrarySyncRules& library) const {
  const TextReplacer::RuleSet rules(library.rules, library.protectedTerms);
  return read([&](Transaction& transaction) {
    std::int64_t count = 0;
    for (const TodoRecord& todo : loadProjectTodos(transaction, library.projectID))
      count += rules.apply(todo.ownerText).count;
    for (const LearningCardRecord& card : loadProjectCards(transaction, library.projectID))
      count += rules.apply(card.holder).count;
    return count;
  });
}

// Replaces texts in the given meetings and then, if asked, in one project's library, and returns
// what undoReplacements needs. Other writes may come in between two meetings, which is why each
// meeting is checked again in its own write.
ReplacementUndo AppDatabase::applyReplacements(const QStringList& meetingIDs,
                                               const QList<ReplacementRule>& rules,
                                               const QStringList& protectedTerms, NoteSource source,
                                               const std::optional<LibrarySyncRules>& library,
                                               const QDateTime& now) const {
  // The IDs a, b, a make a set of 2 against a list of 3 and are refused before anything is
  // written. The undo record has room for one outline and one note version per meeting, so a
  // second pass would overwrite the first.
  if (QSet<QString>(meetingIDs.cbegin(), meetingIDs.cend()).size() != meetingIDs.size())
    throw ReplacementStoreError(ReplacementStoreError::Case::invalidPlan);

  // Declared outside the try block, so the handler still has the record of the finished writes.
  ReplacementUndo undo;
  try {
    if (!rules.isEmpty()) {
      // Built once for all meetings and used for both the plan on the reader and a new plan in the
      // write.
      const TextReplacer::RuleSet ruleSet(rules, protectedTerms);
      for (const QString& meetingID : meetingIDs) {
        // Read and planned on a reader: the expressions run while the writer is free.
        const SyncTexts planned = fetchSyncTexts(meetingID);
        const MeetingSyncPlan plan = SyncPlanner::plan(planned, ruleSet);
        // Nothing to replace when it was read: the meeting is left as if the replacement
        // had passed it just then.
        if (plan.totalHits() < 1)
          continue;
        // Added only after the write has returned. A write that throws adds nothing, so the record
        // names only changes that were made.
        append(undo, write([&](Transaction& transaction) {
                 return rewriteMeeting(transaction, meetingID, planned, plan, ruleSet, source,
                                       m_deviceID, now);
               }));
      }
    }
    // The library has its own rules and protected terms, so this part runs even when there are no
    // rules for meetings.
    if (library) {
      const TextReplacer::RuleSet ruleSet(library->rules, library->protectedTerms);
      // Owners and holders change in one write: either both are done or neither.
      append(undo, write([&](Transaction& transaction) {
               ReplacementUndo done;
               done.todoOwners = rewriteLibraryTexts(
                   transaction, loadProjectTodos(transaction, library->projectID),
                   &TodoRecord::ownerText,
                   QStringLiteral("UPDATE todo SET ownerText = ?, updatedAt = ? WHERE id = ?"),
                   ruleSet, now);
               done.cardHolders = rewriteLibraryTexts(
                   transaction, loadProjectCards(transaction, library->projectID),
                   &LearningCardRecord::holder,
                   QStringLiteral("UPDATE learningCard SET holder = ?, updatedAt = ? WHERE id = ?"),
                   ruleSet, now);
               return done;
             }));
    }
  } catch (...) {
    // The meetings written before the failure are taken back: the replacement is all or
    // nothing, as one write would have been.
    try {
      // Guarded by its own handler, so that a failed undo is only logged and the caller still gets
      // the error that stopped the replacement.
      undoReplacements(undo, now);
    } catch (const std::exception& error) {
      qCWarning(storeLog) << "a failed replacement could not be taken back:" << error.what();
    }
    // The inner handler has ended by now, so this throws the first exception again and not the one
    // from undoing.
    throw;
  }
  return undo;
}

// Takes back a replacement in one write, so it is undone as a whole or not at all. Texts changed
// since are passed over without an error, and running it a second time finds hardly anything left
// to match.
void AppDatabase::undoReplacements(const ReplacementUndo& undo, const QDateTime& now) const {
  write([&](Transaction& transaction) {
    // The condition on the text protects later edits: if "teh" became "the" and the user has since
    // written "then", the row no longer matches and keeps "then".
    for (const ReplacementUndo::TextChange& change : undo.segmentTexts)
      transaction.execute(
          QStringLiteral("UPDATE segment SET text = ?, updatedAt = ? WHERE id = ? AND text = ?"),
          change.oldText, now, change.id, change.newText);

    for (auto meeting = undo.outlines.cbegin(); meeting != undo.outlines.cend(); ++meeting) {
      for (const ReplacementUndo::NodeChange& change : meeting.value()) {
        Statement node = transaction.query(
            QStringLiteral(
                "SELECT title, childrenJSON FROM outlineNode WHERE meetingID = ? AND nodeID = ?"),
            meeting.key(), change.nodeID);
        // A node removed since the replacement is not brought back.
        if (!node.step())
          continue;
        const QString title = node.text(0);
        // Children that cannot be read count as none, so such a node is restored only if the
        // replacement left it without children.
        const QStringList children = outlineArrayTexts(node.text(1)).value_or(QStringList());
        // Title and children are restored together, so an edit to either one since then keeps the
        // whole node as it is.
        if (title != change.newTitle || children != change.newChildren)
          continue;
        // The empty anchor here has no effect, as only the title and the children are written; the
        // stored anchor stays.
        writeOutlineNode(transaction, meeting.key(),
                         {OutlineNode{.id = change.nodeID,
                                      .title = change.oldTitle,
                                      .anchorMs = std::nullopt,
                                      .children = change.oldChildren}},
                         now);
      }
    }

    for (auto meeting = undo.createdVersions.cbegin(); meeting != undo.createdVersions.cend();
         ++meeting) {
      const auto created = fetchRecord<NoteVersionRecord>(transaction, meeting.value());
      // If the version was deleted in the meantime, the choice of the current note is left alone
      // as well.
      if (!created || created->deletedAt)
        continue;
      // The record was read before this update, so its current mark, used below, still tells how
      // things stood before the undo.
      transaction.execute(QStringLiteral("UPDATE noteVersion SET isCurrent = 0, deletedAt = ?, "
                                         "updatedAt = ? WHERE id = ?"),
                          now, now, created->id);
      // A version the user made current since stays current.
      if (created->isCurrent && undo.previousCurrent.contains(meeting.key()))
        transaction.execute(QStringLiteral("UPDATE noteVersion SET isCurrent = 1, updatedAt = ? "
                                           "WHERE id = ? AND deletedAt IS NULL"),
                            now, undo.previousCurrent.value(meeting.key()));
    }

    // Only the owner's text goes back. The replacement did not change the link to a person, so
    // there is none to restore.
    for (const ReplacementUndo::TextChange& change : undo.todoOwners)
      transaction.execute(QStringLiteral("UPDATE todo SET ownerText = ?, updatedAt = ? WHERE id = "
                                         "? AND ownerText = ?"),
                          change.oldText, now, change.id, change.newText);
    for (const ReplacementUndo::TextChange& change : undo.cardHolders)
      transaction.execute(QStringLiteral("UPDATE learningCard SET holder = ?, updatedAt = ? WHERE "
                                         "id = ? AND holder = ?"),
                          change.oldText, now, change.id, change.newText);
  });
}

// Writes title and children of existing nodes, for both replacing and undoing. It adds and removes
// no nodes, and a node ID that the meeting does not have is passed over silently.
void AppDatabase::writeOutlineNode(Transaction& transaction, const QString& meetingID,
                                   const QList<OutlineNode>& nodes, const QDateTime& now) {
  for (const OutlineNode& node : nodes)
    transaction.execute(QStringLiteral("UPDATE outlineNode SET title = ?, childrenJSON = ?, "
                                       "updatedAt = ? WHERE meetingID = ? AND nodeID = ?"),
                        node.title, outlineArrayText(node.children), now, meetingID, node.id);
}

} // namespace tov
