#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Knowledge/SyncPlanner.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/LearningCardRecord.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/OutlineRecord.h"
#include "TovStore/Records/RecordID.h"
#include "TovStore/Records/RecordOperations.h"
#include "TovStore/Errors/ReplacementStoreError.h"
#include "TovStore/Values/ReplacementUndo.h"
#include "TovStore/Sql/StoreLog.h"
#include "TovStore/Values/StoredOutline.h"
#include "TovStore/Records/TodoRecord.h"

#include <QSet>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tov {

namespace {

using Clock = std::chrono::steady_clock;

// How long one write of a replacement or its undo works at most before it commits and
// lets the next writer in: not the seconds a whole meeting's full-text re-indexing takes.
// Time, not a row count: a row's cost varies with its text and the state of the index.
constexpr std::chrono::milliseconds writeSlice{10};
// How long another writer may wait before such a write commits early for it (after the
// current row). Letting it wait a little, well under what a chunk's registration may take,
// halves the commits of a replacement while small writes keep coming every few
// milliseconds, and with them the log written and the index segments to merge.
constexpr std::chrono::milliseconds handOverAfter{4};

// A segment change as planned on a reader.
struct SegmentRewrite {
  QString id;
  QString plannedText;  // the text the plan was made from
  QString newText;
};

// Runs `step` on each of `items` in order, in consecutive writes that each commit once
// they have worked for writeSlice or another writer has waited handOverAfter (after at
// least one item). `closing` runs last in each write, `committed` after each commit.
// Between writes it lets the log be copied back once it has grown long. A failing write
// passes its error on; the items of earlier writes stay done.
template <class Item, class Step, class Closing, class Committed>
void writeInSlices(const AppDatabase& database, const QList<Item>& items, Step&& step,
                   Closing&& closing, Committed&& committed) {
  qsizetype next = 0;
  while (next < items.size()) {
    database.waitForLogRoom();
    database.write([&](Transaction& transaction) {
      const Clock::time_point end = Clock::now() + writeSlice;
      do {
        step(transaction, items[next]);
        ++next;
      } while (next < items.size() && Clock::now() < end &&
               database.longestWriterWait() < handOverAfter);
      closing(transaction);
    });
    committed();
  }
}

template <class Item, class Step>
void writeInSlices(const AppDatabase& database, const QList<Item>& items, Step&& step) {
  writeInSlices(database, items, std::forward<Step>(step), [](Transaction&) {}, [] {});
}

// ---- The run's record: what it changed, kept beside the changes in each of their writes.

const QString applyingState = QStringLiteral("applying");
const QString appliedState = QStringLiteral("applied");
const QString offeredState = QStringLiteral("offered");  // applied, its undo on offer
const QString undoingState = QStringLiteral("undoing");
// An undo's own copy of the record being written, as earlier versions did: nothing changed.
const QString preparingState = QStringLiteral("preparing");

json::Json textChangesJSON(const QList<ReplacementUndo::TextChange>& changes) {
  json::Json array = json::Json::array();
  for (const ReplacementUndo::TextChange& change : changes)
    array.push_back(json::Json{change.id, change.oldText, change.newText});
  return array;
}

QList<ReplacementUndo::TextChange> textChangesFrom(const json::Json& array) {
  QList<ReplacementUndo::TextChange> changes;
  for (const json::Json& change : array)
    changes.append({change.at(0).get<QString>(), change.at(1).get<QString>(),
                    change.at(2).get<QString>()});
  return changes;
}

json::Json textsJSON(const QStringList& texts) {
  json::Json array = json::Json::array();
  for (const QString& text : texts)
    array.push_back(text);
  return array;
}

QStringList textsFrom(const json::Json& array) {
  QStringList texts;
  for (const json::Json& text : array)
    texts.append(text.get<QString>());
  return texts;
}

json::Json mapJSON(const QHash<QString, QString>& map) {
  json::Json object = json::Json::object();
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    object[it.key().toStdString()] = it.value();
  return object;
}

QHash<QString, QString> mapFrom(const json::Json& object) {
  QHash<QString, QString> map;
  for (auto it = object.begin(); it != object.end(); ++it)
    map.insert(QString::fromStdString(it.key()), it->get<QString>());
  return map;
}

json::Json undoJSON(const ReplacementUndo& undo) {
  json::Json outlines = json::Json::object();
  for (auto it = undo.outlines.cbegin(); it != undo.outlines.cend(); ++it) {
    json::Json nodes = json::Json::array();
    for (const ReplacementUndo::NodeChange& node : it.value())
      nodes.push_back(json::Json{node.nodeID, node.oldTitle, textsJSON(node.oldChildren),
                                 node.newTitle, textsJSON(node.newChildren)});
    outlines[it.key().toStdString()] = std::move(nodes);
  }
  return json::Json{{"segments", textChangesJSON(undo.segmentTexts)},
                    {"outlines", std::move(outlines)},
                    {"created", mapJSON(undo.createdVersions)},
                    {"previous", mapJSON(undo.previousCurrent)},
                    {"todos", textChangesJSON(undo.todoOwners)},
                    {"cards", textChangesJSON(undo.cardHolders)},
                    {"meetings", textsJSON(QStringList(undo.changedMeetings.cbegin(),
                                                       undo.changedMeetings.cend()))}};
}

ReplacementUndo undoFrom(const QString& text) {
  const json::Json value = json::parse(text);
  ReplacementUndo undo;
  try {
    undo.segmentTexts = textChangesFrom(value.at("segments"));
    const json::Json& outlines = value.at("outlines");
    for (auto it = outlines.begin(); it != outlines.end(); ++it) {
      QList<ReplacementUndo::NodeChange> nodes;
      for (const json::Json& node : *it)
        nodes.append({node.at(0).get<QString>(), node.at(1).get<QString>(), textsFrom(node.at(2)),
                      node.at(3).get<QString>(), textsFrom(node.at(4))});
      undo.outlines.insert(QString::fromStdString(it.key()), nodes);
    }
    undo.createdVersions = mapFrom(value.at("created"));
    undo.previousCurrent = mapFrom(value.at("previous"));
    undo.todoOwners = textChangesFrom(value.at("todos"));
    undo.cardHolders = textChangesFrom(value.at("cards"));
    const QStringList meetings = textsFrom(value.at("meetings"));
    undo.changedMeetings = QSet<QString>(meetings.cbegin(), meetings.cend());
  } catch (const json::Json::exception& error) {
    throw json::JsonError(QString::fromUtf8(error.what()));
  }
  return undo;
}

// Records a run before its first write, so that whatever of it is done can be found again.
QString beginRun(const AppDatabase& database, const QString& state, const json::Json& plan,
                 const QDateTime& now) {
  const QString runID = newRecordID();
  database.write([&](Transaction& transaction) {
    transaction.execute(QStringLiteral("INSERT INTO replacementRun (id, createdAt, updatedAt, "
                                       "deviceID, state, planJSON) VALUES (?, ?, ?, ?, ?, ?)"),
                        runID, now, now, database.deviceID(), state, json::recordQString(plan));
  });
  return runID;
}

// Adds what a write changed to its run, in that same write.
void recordStep(Transaction& transaction, const QString& runID, const ReplacementUndo& part) {
  if (part.isEmpty() && part.changedMeetings.isEmpty())
    return;
  transaction.execute(
      QStringLiteral("INSERT INTO replacementStep (runID, ordinal, changesJSON) VALUES (?, "
                     "(SELECT COALESCE(MAX(ordinal), 0) + 1 FROM replacementStep WHERE runID = "
                     "?), ?)"),
      runID, runID, json::recordQString(undoJSON(part)));
}

void append(ReplacementUndo& into, ReplacementUndo&& from);

// Everything the run's committed writes changed.
ReplacementUndo runChanges(Transaction& transaction, const QString& runID) {
  ReplacementUndo changes;
  Statement steps = transaction.query(
      QStringLiteral("SELECT changesJSON FROM replacementStep WHERE runID = ? ORDER BY ordinal"),
      runID);
  while (steps.step())
    append(changes, undoFrom(steps.text(0)));
  return changes;
}

// Moves the run from state `from` (or `orFrom`) to `to`: whether it was there.
bool moveRun(Transaction& transaction, const QString& runID, const QString& from,
             const QString& to, const QDateTime& now, const QString& orFrom = {}) {
  return transaction.execute(QStringLiteral("UPDATE replacementRun SET state = ?, updatedAt = ? "
                                            "WHERE id = ? AND state IN (?, ?)"),
                             to, now, runID, from, orFrom.isEmpty() ? from : orFrom) > 0;
}

void forgetRun(Transaction& transaction, const QString& runID) {
  transaction.execute(QStringLiteral("DELETE FROM replacementRun WHERE id = ?"), runID);
}

// The notes and outline of one meeting, in the first of its writes. Each is written as
// planned while it is still what the plan was made from, and planned again otherwise.
ReplacementUndo rewriteNotesAndOutline(Transaction& transaction, const QString& meetingID,
                                       const SyncTexts& planned, const MeetingSyncPlan& plan,
                                       const TextReplacer::RuleSet& rules, NoteSource source,
                                       const QString& deviceID, const QDateTime& now) {
  ReplacementUndo done;
  if (!store::isLiveMeeting(transaction, meetingID))
    return done;

  if (const auto current = store::loadCurrentNoteVersion(transaction, meetingID)) {
    std::optional<QString> newBody = plan.newNoteBody;
    if (current->body != planned.noteBody) {
      ReplacementResult result = rules.apply(current->body);
      newBody = result.count > 0 ? std::optional(std::move(result.text)) : std::nullopt;
    }
    if (newBody) {
      const NoteVersionRecord version =
          store::insertCurrentNoteVersion(transaction, deviceID,
                                          {.meetingID = meetingID,
                                           .source = source,
                                           .jobID = std::nullopt,
                                           .basedOnVersionID = current->id,
                                           .form = current->form,
                                           .detailLevel = current->detailLevel,
                                           .modelName = current->modelName,
                                           .body = *newBody,
                                           .promptTemplateName = std::nullopt},
                                          now);
      done.createdVersions.insert(meetingID, version.id);
      done.previousCurrent.insert(meetingID, current->id);
    }
  }

  QList<OutlineNode> stored;
  if (auto outline = store::readStoredOutline(transaction, meetingID))
    stored = std::move(outline->state.nodes);
  const std::optional<QList<OutlineNode>> newOutline =
      stored == planned.outline ? plan.newOutline
                                : SyncPlanner::plan(SyncTexts{.meetingID = meetingID,
                                                              .noteBody = std::nullopt,
                                                              .segments = {},
                                                              .outline = stored},
                                                    rules)
                                      .newOutline;
  if (newOutline) {
    QHash<QString, const OutlineNode*> before;
    for (const OutlineNode& node : stored)
      before.insert(node.id, &node);
    QList<ReplacementUndo::NodeChange> changes;
    for (const OutlineNode& node : *newOutline)
      if (const OutlineNode* old = before.value(node.id))
        changes.append({node.id, old->title, old->children, node.title, node.children});
    done.outlines.insert(meetingID, changes);
    store::writeOutlineNode(transaction, meetingID, *newOutline, now);
  }
  return done;
}

// Rewrites one segment of the meeting. A segment still holding the text it was planned
// from gets the planned text; one changed since is planned again; one deleted since is
// left. A segment without row fails the replacement.
std::optional<ReplacementUndo::TextChange> rewriteSegment(Transaction& transaction,
                                                          const SegmentRewrite& rewrite,
                                                          const TextReplacer::RuleSet& rules,
                                                          const QDateTime& now) {
  // Mostly the text is still the planned one: one statement checks and writes it.
  if (transaction.execute(QStringLiteral("UPDATE segment SET text = ?, updatedAt = ? WHERE id = "
                                         "? AND text = ? AND deletedAt IS NULL"),
                          rewrite.newText, now, rewrite.id, rewrite.plannedText) > 0)
    return ReplacementUndo::TextChange{rewrite.id, rewrite.plannedText, rewrite.newText};
  Statement row = transaction.query(
      QStringLiteral("SELECT text, deletedAt IS NOT NULL FROM segment WHERE id = ?"), rewrite.id);
  if (!row.step())
    throw ReplacementStoreError(ReplacementStoreError::Case::notFound);
  if (row.boolean(1))
    return std::nullopt;
  const QString current = row.text(0);
  ReplacementResult result = rules.apply(current);
  if (result.count < 1)
    return std::nullopt;
  transaction.execute(QStringLiteral("UPDATE segment SET text = ?, updatedAt = ? WHERE id = ?"),
                      result.text, now, rewrite.id);
  return ReplacementUndo::TextChange{rewrite.id, current, std::move(result.text)};
}

// Applies the rules to one text column of the library rows, recording each change.
template <class Record>
QList<ReplacementUndo::TextChange>
rewriteColumn(Transaction& transaction, const QList<Record>& rows, QString Record::*column,
              const QString& updateSQL, const TextReplacer::RuleSet& rules, const QDateTime& now) {
  QList<ReplacementUndo::TextChange> changes;
  for (const Record& row : rows) {
    const ReplacementResult result = rules.apply(row.*column);
    if (result.count < 1)
      continue;
    transaction.execute(updateSQL, result.text, now, row.id);
    changes.append({row.id, row.*column, result.text});
  }
  return changes;
}

// The project's live todo owners and card holders.
ReplacementUndo rewriteLibraryTexts(Transaction& transaction, const LibrarySyncRules& library,
                                    const QDateTime& now) {
  const TextReplacer::RuleSet rules(library.rules, library.protectedTerms);
  ReplacementUndo done;
  done.todoOwners = rewriteColumn(
      transaction, store::loadProjectTodos(transaction, library.projectID), &TodoRecord::ownerText,
      QStringLiteral("UPDATE todo SET ownerText = ?, updatedAt = ? WHERE id = ?"), rules, now);
  done.cardHolders = rewriteColumn(
      transaction, store::loadProjectCards(transaction, library.projectID),
      &LearningCardRecord::holder,
      QStringLiteral("UPDATE learningCard SET holder = ?, updatedAt = ? WHERE id = ?"), rules, now);
  return done;
}

void append(ReplacementUndo& into, ReplacementUndo&& from) {
  into.segmentTexts << std::move(from.segmentTexts);
  into.outlines.insert(from.outlines);
  into.createdVersions.insert(from.createdVersions);
  into.previousCurrent.insert(from.previousCurrent);
  into.todoOwners << std::move(from.todoOwners);
  into.cardHolders << std::move(from.cardHolders);
  into.changedMeetings.unite(from.changedMeetings);
}

// Reads and plans the meeting on a reader, so that the expressions run while the writer is
// free, then writes it: notes and outline first, then the segments in slices of writing
// time. Each write's changes join `undo` as soon as it commits, so that a later failure can
// take them back.
void replaceInMeeting(const AppDatabase& database, const QString& runID, const QString& meetingID,
                      const TextReplacer::RuleSet& rules, NoteSource source, const QDateTime& now,
                      ReplacementUndo& undo) {
  const SyncTexts planned = database.fetchSyncTexts(meetingID);
  const MeetingSyncPlan plan = SyncPlanner::plan(planned, rules);
  // Nothing to replace when it was read: the meeting is left as if the replacement had
  // passed it just then.
  if (plan.totalHits() < 1)
    return;
  // Each write's changes are recorded with its run in the same transaction, then join
  // `undo` once committed.
  const auto recorded = [&](Transaction& transaction, ReplacementUndo& part) {
    if (!part.isEmpty())
      part.changedMeetings.insert(meetingID);
    recordStep(transaction, runID, part);
  };
  database.waitForLogRoom();
  append(undo, database.write([&](Transaction& transaction) {
    ReplacementUndo part = rewriteNotesAndOutline(transaction, meetingID, planned, plan, rules,
                                                  source, database.deviceID(), now);
    recorded(transaction, part);
    return part;
  }));

  QHash<QString, QString> plannedTexts;
  plannedTexts.reserve(planned.segments.size());
  for (const SegmentText& segment : planned.segments)
    plannedTexts.insert(segment.id, segment.text);
  QList<SegmentRewrite> rewrites;
  rewrites.reserve(plan.segmentChanges.size());
  for (const SegmentText& change : plan.segmentChanges)
    rewrites.append({change.id, plannedTexts.value(change.id), change.text});
  ReplacementUndo part;
  std::optional<bool> isLive;  // asked once in each write
  writeInSlices(
      database, rewrites,
      [&](Transaction& transaction, const SegmentRewrite& rewrite) {
        // A meeting deleted meanwhile keeps its segments as they are.
        if (!isLive)
          isLive = store::isLiveMeeting(transaction, meetingID);
        if (!*isLive)
          return;
        if (auto change = rewriteSegment(transaction, rewrite, rules, now))
          part.segmentTexts.append(std::move(*change));
      },
      [&](Transaction& transaction) { recorded(transaction, part); },
      [&] {
        isLive.reset();
        append(undo, std::exchange(part, {}));
      });
}

} // namespace

// The live meetings of the project, or all live meetings, latest start first.
QStringList AppDatabase::fetchProjectMeetingIDs(const QString& projectID) const {
  return read([&](Transaction& transaction) {
    return transaction.queryTexts(QStringLiteral("SELECT id FROM meeting WHERE projectID = ? AND "
                                                 "deletedAt IS NULL ORDER BY startedAt DESC"),
                                  projectID);
  });
}

QStringList AppDatabase::fetchAllMeetingIDs() const {
  return read([](Transaction& transaction) {
    return transaction.queryTexts(
        QStringLiteral("SELECT id FROM meeting WHERE deletedAt IS NULL ORDER BY startedAt DESC"));
  });
}

// What a replacement may rewrite in the meeting: its current note, its live segments in
// time order and its outline's nodes. A missing or deleted meeting has none of them.
SyncTexts AppDatabase::fetchSyncTexts(const QString& meetingID) const {
  return read(
      [&](Transaction& transaction) { return store::readSyncTexts(transaction, meetingID); });
}

SyncTexts store::readSyncTexts(Transaction& transaction, const QString& meetingID) {
  SyncTexts texts{.meetingID = meetingID, .noteBody = std::nullopt, .segments = {}, .outline = {}};
  // A deleted meeting is shown in no preview and rewritten by no replacement.
  if (!store::isLiveMeeting(transaction, meetingID))
    return texts;
  if (auto current = store::loadCurrentNoteVersion(transaction, meetingID))
    texts.noteBody = std::move(current->body);
  Statement segments = transaction.query(
      QStringLiteral("SELECT id, text FROM segment WHERE meetingID = ? AND deletedAt IS NULL "
                     "ORDER BY startMs, id"),
      meetingID);
  while (segments.step())
    texts.segments.append({segments.text(0), segments.text(1)});
  if (auto outline = store::readStoredOutline(transaction, meetingID))
    texts.outline = std::move(outline->state.nodes);
  return texts;
}

std::int64_t AppDatabase::countLibraryReplacements(const LibrarySyncRules& library) const {
  const TextReplacer::RuleSet rules(library.rules, library.protectedTerms);
  return read([&](Transaction& transaction) {
    std::int64_t count = 0;
    for (const TodoRecord& todo : store::loadProjectTodos(transaction, library.projectID))
      count += rules.apply(todo.ownerText).count;
    for (const LearningCardRecord& card : store::loadProjectCards(transaction, library.projectID))
      count += rules.apply(card.holder).count;
    return count;
  });
}

namespace {

// What a replacement was asked to do, recorded with its run.
json::Json planJSON(const QStringList& meetingIDs, const QList<ReplacementRule>& rules,
                    const QStringList& protectedTerms, NoteSource source,
                    const std::optional<LibrarySyncRules>& library) {
  json::Json ruleList = json::Json::array();
  for (const ReplacementRule& rule : rules)
    ruleList.push_back(json::Json(rule));
  return json::Json{{"meetings", textsJSON(meetingIDs)},
                    {"rules", std::move(ruleList)},
                    {"protected", textsJSON(protectedTerms)},
                    {"source", toStored(source)},
                    {"libraryProjectID", library ? json::Json(library->projectID) : json::Json()}};
}

// The steps of an undo, each of which changes a row only while it holds what the
// replacement wrote, so that repeating them finishes what an interrupted undo left.
void takeBackChanges(const AppDatabase& database, const ReplacementUndo& undo,
                     const QDateTime& now) {
  writeInSlices(database, undo.segmentTexts,
                [&](Transaction& transaction, const ReplacementUndo::TextChange& change) {
                  transaction.execute(QStringLiteral("UPDATE segment SET text = ?, updatedAt = ? "
                                                     "WHERE id = ? AND text = ?"),
                                      change.oldText, now, change.id, change.newText);
                });

  writeInSlices(database, undo.outlines.keys(),
                [&](Transaction& transaction, const QString& meetingID) {
                  for (const ReplacementUndo::NodeChange& change : undo.outlines.value(meetingID)) {
                    Statement node = transaction.query(
                        QStringLiteral("SELECT title, childrenJSON FROM outlineNode WHERE "
                                       "meetingID = ? AND nodeID = ?"),
                        meetingID, change.nodeID);
                    if (!node.step())
                      continue;
                    const QString title = node.text(0);
                    const QStringList children =
                        outlineArrayTexts(node.text(1)).value_or(QStringList());
                    if (title != change.newTitle || children != change.newChildren)
                      continue;
                    store::writeOutlineNode(transaction, meetingID,
                                            {OutlineNode{.id = change.nodeID,
                                                         .title = change.oldTitle,
                                                         .anchorMs = std::nullopt,
                                                         .children = change.oldChildren}},
                                            now);
                  }
                });

  writeInSlices(
      database, undo.createdVersions.keys(),
      [&](Transaction& transaction, const QString& meetingID) {
        const auto created =
            fetchRecord<NoteVersionRecord>(transaction, undo.createdVersions.value(meetingID));
        if (!created || created->deletedAt)
          return;
        transaction.execute(QStringLiteral("UPDATE noteVersion SET isCurrent = 0, deletedAt = ?, "
                                           "updatedAt = ? WHERE id = ?"),
                            now, now, created->id);
        // A version the user made current since stays current.
        if (created->isCurrent && undo.previousCurrent.contains(meetingID))
          transaction.execute(QStringLiteral("UPDATE noteVersion SET isCurrent = 1, updatedAt = ? "
                                             "WHERE id = ? AND deletedAt IS NULL"),
                              now, undo.previousCurrent.value(meetingID));
      });

  writeInSlices(database, undo.todoOwners,
                [&](Transaction& transaction, const ReplacementUndo::TextChange& change) {
                  transaction.execute(QStringLiteral("UPDATE todo SET ownerText = ?, updatedAt = "
                                                     "? WHERE id = ? AND ownerText = ?"),
                                      change.oldText, now, change.id, change.newText);
                });
  writeInSlices(database, undo.cardHolders,
                [&](Transaction& transaction, const ReplacementUndo::TextChange& change) {
                  transaction.execute(QStringLiteral("UPDATE learningCard SET holder = ?, "
                                                     "updatedAt = ? WHERE id = ? AND holder = ?"),
                                      change.oldText, now, change.id, change.newText);
                });
}

// Takes back what the run's committed writes changed, from its record, then forgets it.
void takeBackRun(const AppDatabase& database, const QString& runID, const QDateTime& now) {
  const ReplacementUndo done =
      database.read([&](Transaction& transaction) { return runChanges(transaction, runID); });
  takeBackChanges(database, done, now);
  database.write([&](Transaction& transaction) { forgetRun(transaction, runID); });
}

} // namespace

// Rewrites the live meetings among `meetingIDs` (a changed note becomes a new current
// version of `source`; segments and outline nodes change in place), then, with `library`,
// that project's todo owners and card holders; returns what changed, for
// undoReplacements(). Not one write: each meeting is read and planned on a reader, then
// written in short writes (its notes and outline, then its segments in writes that each
// commit after about 10 ms of work), each of which plans again a text that changed since
// it was read, so other writers wait milliseconds between them. The run is recorded before
// the first write and each write adds its changes to it, so that a failure takes back what
// the earlier writes changed, and a run that could not be (or was cut short by an exit) is
// taken back by recoverReplacementRuns(). Blocks until done. invalidPlan when a meeting is
// named twice (before any work); notFound for a planned segment without row;
// takeBackPending when the changes made before a failure are still there.
ReplacementUndo AppDatabase::applyReplacements(const QStringList& meetingIDs,
                                               const QList<ReplacementRule>& rules,
                                               const QStringList& protectedTerms, NoteSource source,
                                               const std::optional<LibrarySyncRules>& library,
                                               const QDateTime& now) const {
  if (QSet<QString>(meetingIDs.cbegin(), meetingIDs.cend()).size() != meetingIDs.size())
    throw ReplacementStoreError(ReplacementStoreError::Case::invalidPlan);

  const QString runID = beginRun(
      *this, applyingState, planJSON(meetingIDs, rules, protectedTerms, source, library), now);
  ReplacementUndo undo;
  try {
    if (!rules.isEmpty()) {
      const TextReplacer::RuleSet ruleSet(rules, protectedTerms);
      for (const QString& meetingID : meetingIDs)
        replaceInMeeting(*this, runID, meetingID, ruleSet, source, now, undo);
    }
    waitForLogRoom();
    append(undo, write([&](Transaction& transaction) {
             ReplacementUndo part;
             if (library) {
               part = rewriteLibraryTexts(transaction, *library, now);
               recordStep(transaction, runID, part);
             }
             // Done: the record stays for the undo, and until its undo is offered, so that
             // an exit before then still offers it at the next start.
             if (undo.isEmpty() && part.isEmpty()) {
               forgetRun(transaction, runID);
             } else {
               moveRun(transaction, runID, applyingState, appliedState, now);
             }
             return part;
           }));
    if (!undo.isEmpty())
      undo.runID = runID;
  } catch (...) {
    // The meetings written before the failure are taken back: the replacement is all or
    // nothing, as one write would have been.
    try {
      takeBackRun(*this, runID, now);
    } catch (const std::exception& error) {
      qCWarning(storeLog) << "a failed replacement could not be taken back yet:" << error.what();
      throw ReplacementStoreError(ReplacementStoreError::Case::takeBackPending);
    }
    throw;
  }
  return undo;
}

// Takes a replacement back wherever a text still holds what the replacement wrote; later
// edits stay. Runs as short writes, like the replacement, under the replacement's record,
// which one write marks as being undone first: an undo cut short by a failure or an exit is
// finished from it by recoverReplacementRuns() (a step already taken finds nothing to do).
// A record already spent (undone, or its offer over) leaves nothing to do.
void AppDatabase::undoReplacements(const ReplacementUndo& undo, const QDateTime& now) const {
  if (undo.isEmpty() || undo.runID.isEmpty())
    return;
  const bool recorded = write([&](Transaction& transaction) {
    return moveRun(transaction, undo.runID, appliedState, undoingState, now, offeredState);
  });
  if (!recorded)
    return;
  takeBackChanges(*this, undo, now);
  write([&](Transaction& transaction) { forgetRun(transaction, undo.runID); });
}

// At start, before anything else writes: takes back every replacement that did not
// complete, finishes every undo that did not, and hands over the record of the last
// completed replacement whose undo was never offered.
std::optional<ReplacementUndo> AppDatabase::recoverReplacementRuns(const QDateTime& now) const {
  struct Run {
    QString id;
    QString state;
    QString plan;
  };
  const QList<Run> runs = read([](Transaction& transaction) {
    QList<Run> found;
    Statement rows = transaction.query(QStringLiteral(
        "SELECT id, state, planJSON FROM replacementRun ORDER BY createdAt, rowid"));
    while (rows.step())
      found.append({rows.text(0), rows.text(1), rows.text(2)});
    return found;
  });
  std::optional<ReplacementUndo> completed;
  for (const Run& run : runs) {
    if (run.state == appliedState) {
      completed = write([&](Transaction& transaction) {
        if (completed)
          forgetRun(transaction, completed->runID);  // only the last one's undo is offered
        ReplacementUndo changes = runChanges(transaction, run.id);
        changes.runID = run.id;
        moveRun(transaction, run.id, appliedState, offeredState, now);
        return changes;
      });
    } else if (run.state == offeredState) {
      // Its offer is over; the next offer's noteReplacementOffered() forgets it.
    } else if (run.state == preparingState) {
      write([&](Transaction& transaction) { forgetRun(transaction, run.id); });
    } else if (run.state == undoingState) {
      qCInfo(storeLog) << "finishing an interrupted undo of a replacement";
      takeBackRun(*this, run.id, now);
    } else {
      qCInfo(storeLog) << "taking back an unfinished replacement:" << run.plan;
      takeBackRun(*this, run.id, now);
    }
  }
  return completed;
}

void AppDatabase::noteReplacementOffered(const QString& runID, const QStringList& undoing,
                                         const QDateTime& now) const {
  write([&](Transaction& transaction) {
    moveRun(transaction, runID, appliedState, offeredState, now);
    Statement offered = transaction.query(
        QStringLiteral("SELECT id FROM replacementRun WHERE state = ? AND id <> ?"), offeredState,
        runID);
    QStringList withdrawn;
    while (offered.step())
      if (!undoing.contains(offered.text(0)))
        withdrawn.append(offered.text(0));
    for (const QString& id : withdrawn)
      forgetRun(transaction, id);
  });
}

void store::writeOutlineNode(Transaction& transaction, const QString& meetingID,
                             const QList<OutlineNode>& nodes, const QDateTime& now) {
  for (const OutlineNode& node : nodes)
    transaction.execute(QStringLiteral("UPDATE outlineNode SET title = ?, childrenJSON = ?, "
                                       "updatedAt = ? WHERE meetingID = ? AND nodeID = ?"),
                        node.title, outlineArrayText(node.children), now, meetingID, node.id);
}

} // namespace tov
