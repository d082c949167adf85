// The schema of the application's database: its migrations, in order. A migration
// that shipped is never edited; a change to the schema is a new migration at the end.

#include "TovStore/Database/AppDatabase.h"

#include "TovStore/Database/SearchIndex.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Sql/TableDefinition.h"

#include <QDateTime>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the list of schema steps that AppDatabase::migrator() hands out: named callbacks that
// each change the database through the Transaction they are given. Tables are described with
// TableDefinition, mostly starting from the shared common columns, and written by create(); later
// steps add columns, indexes, triggers and data fixes to tables from earlier ones, so the order of
// registration matters. The search steps loop over SearchIndex::all() and tie each full-text table
// to its source table with triggers. The two store functions near the end serve these steps and
// are also reachable through the store namespace.
const QString text = QStringLiteral("TEXT");
const QString textNotNull = QStringLiteral("TEXT NOT NULL");
const QString integer = QStringLiteral("INTEGER");
const QString integerNotNull = QStringLiteral("INTEGER NOT NULL");
// SQLite takes these declared names as affinities rather than strict types: DOUBLE stores as REAL,
// while DATETIME and BOOLEAN get numeric affinity, so the schema itself does not reject a
// malformed date or a boolean of 2.
const QString doubleNotNull = QStringLiteral("DOUBLE NOT NULL");
const QString dateTime = QStringLiteral("DATETIME");
const QString dateTimeNotNull = QStringLiteral("DATETIME NOT NULL");
const QString booleanNotNull = QStringLiteral("BOOLEAN NOT NULL");
// The default lets this declaration serve addColumn() too, because SQLite refuses to add a NOT
// NULL column that has no non-null default.
const QString booleanFalse = QStringLiteral("BOOLEAN NOT NULL DEFAULT 0");

// The table and column names are quoted, but the declaration goes into the SQL as it stands, so it
// can carry a default or other constraints. SQLite does not allow an added column to be UNIQUE or
// PRIMARY KEY, and a NOT NULL one needs a non-null default.
void addColumn(Transaction& transaction, const QString& table, const QString& column,
               const QString& declaration) {
  transaction.executeScript(u"ALTER TABLE "_s + quotedName(table) + u" ADD COLUMN "_s +
                            quotedName(column) + u' ' + declaration);
}

// Tables whose rows belong to a meeting and go with it.
TableDefinition& meetingColumn(TableDefinition& table) {
  // Takes and returns a reference so that the caller can go on chaining columns. A temporary
  // cannot bind to it, which is why callers first keep the result of withCommonColumns() in a
  // named variable.
  return table.column(QStringLiteral("meetingID"), textNotNull)
      .indexed()
      .references(QStringLiteral("meeting"), OnDelete::cascade);
}

// The column must stay nullable for setNull to work: when the meeting row is deleted, the row that
// came from it stays and only loses its link, unlike rows that use meetingColumn().
TableDefinition& sourceMeetingColumn(TableDefinition& table) {
  return table.column(QStringLiteral("sourceMeetingID"), text)
      .references(QStringLiteral("meeting"), OnDelete::setNull);
}

// Returns an unfinished definition. It holds no transaction, so nothing reaches the database until
// the caller ends the chain with create().
TableDefinition withCommonColumns(const QString& name) {
  TableDefinition table(name);
  store::addCommonColumns(table);
  return table;
}

// ---- v1-phase1a

void createPhase1(Transaction& transaction) {
  withCommonColumns(QStringLiteral("providerConfig"))
      .column(QStringLiteral("descriptorID"), textNotNull)
      .column(QStringLiteral("presetID"), text)
      .column(QStringLiteral("displayName"), textNotNull)
      .column(QStringLiteral("fieldsJSON"), textNotNull)
      .column(QStringLiteral("isDefault"), booleanFalse)
      .create(transaction);

  // providerConfigID has no foreign key, so the schema neither checks that the provider exists nor
  // touches the meeting when the provider row is removed.
  withCommonColumns(QStringLiteral("meeting"))
      .column(QStringLiteral("title"), textNotNull)
      .column(QStringLiteral("startedAt"), dateTimeNotNull)
      .indexed()
      .column(QStringLiteral("endedAt"), dateTime)
      .column(QStringLiteral("captureMode"), textNotNull)
      .column(QStringLiteral("status"), textNotNull)
      .indexed()
      .column(QStringLiteral("providerConfigID"), textNotNull)
      .create(transaction);

  // durationMs and purgedAt may be null, so a recording row can be written before either value is
  // known.
  TableDefinition recording = withCommonColumns(QStringLiteral("recording"));
  meetingColumn(recording)
      .column(QStringLiteral("track"), textNotNull)
      .column(QStringLiteral("relativePath"), textNotNull)
      .column(QStringLiteral("sampleRate"), doubleNotNull)
      .column(QStringLiteral("channelCount"), integerNotNull)
      .column(QStringLiteral("durationMs"), integer)
      .column(QStringLiteral("purgedAt"), dateTime)
      .create(transaction);

  // A chunk has two parents and goes with whichever is deleted first. Nothing in the schema checks
  // that recordingID belongs to the same meeting as meetingID, so the writer has to keep the two
  // in step. The column "index" is an SQL keyword and must be quoted in queries.
  TableDefinition audioChunk = withCommonColumns(QStringLiteral("audioChunk"));
  meetingColumn(audioChunk)
      .column(QStringLiteral("recordingID"), textNotNull)
      .references(QStringLiteral("recording"), OnDelete::cascade)
      .column(QStringLiteral("track"), textNotNull)
      .column(QStringLiteral("index"), integerNotNull)
      .column(QStringLiteral("startMs"), integerNotNull)
      .column(QStringLiteral("endMs"), integerNotNull)
      .column(QStringLiteral("relativePath"), textNotNull)
      .column(QStringLiteral("status"), textNotNull)
      .indexed()
      .column(QStringLiteral("attempts"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"))
      .column(QStringLiteral("lastErrorCategory"), text)
      .column(QStringLiteral("lastErrorMessage"), text)
      .create(transaction);

  // Deleting a recording reaches segments in two steps, from recording to audioChunk through
  // recordingID and from there through chunkID. Both text and rawText are required, so an insert
  // has to supply the two even when they are equal.
  TableDefinition segment = withCommonColumns(QStringLiteral("segment"));
  meetingColumn(segment)
      .column(QStringLiteral("chunkID"), textNotNull)
      .references(QStringLiteral("audioChunk"), OnDelete::cascade)
      .column(QStringLiteral("track"), textNotNull)
      .column(QStringLiteral("speakerLabel"), text)
      .column(QStringLiteral("startMs"), integerNotNull)
      .column(QStringLiteral("endMs"), integerNotNull)
      .column(QStringLiteral("text"), textNotNull)
      .column(QStringLiteral("rawText"), textNotNull)
      .create(transaction);
}

// ---- v3-briefing

void createBriefing(Transaction& transaction) {
  // The NOT NULL columns here have no defaults, so an insert must give every one a value, with an
  // empty string or zero where there is nothing to say yet. resultNoteVersionID is a plain
  // nullable id without a foreign key; noteVersion points back through jobID in the same loose
  // way, so deleting one leaves the other's id in place.
  TableDefinition job = withCommonColumns(QStringLiteral("briefingJob"));
  meetingColumn(job)
      .column(QStringLiteral("providerConfigID"), textNotNull)
      .column(QStringLiteral("modelName"), textNotNull)
      .column(QStringLiteral("form"), textNotNull)
      .column(QStringLiteral("detailLevel"), textNotNull)
      .column(QStringLiteral("trigger"), textNotNull)
      .column(QStringLiteral("pipelineVersion"), integerNotNull)
      .column(QStringLiteral("sourceHash"), textNotNull)
      .column(QStringLiteral("sourceChars"), integerNotNull)
      .column(QStringLiteral("durationMs"), integerNotNull)
      .column(QStringLiteral("missingChunkCount"), integerNotNull)
      .column(QStringLiteral("status"), textNotNull)
      .indexed()
      .column(QStringLiteral("stopReason"), textNotNull)
      .column(QStringLiteral("topicMap"), textNotNull)
      .column(QStringLiteral("consolidationStatus"), textNotNull)
      .column(QStringLiteral("consolidationBody"), textNotNull)
      .column(QStringLiteral("consolidationAttempts"), integerNotNull)
      .column(QStringLiteral("consolidationAutoRetries"), integerNotNull)
      .column(QStringLiteral("consolidationError"), textNotNull)
      .column(QStringLiteral("usagePrompt"), integerNotNull)
      .column(QStringLiteral("usageCompletion"), integerNotNull)
      .column(QStringLiteral("usageReasoning"), integerNotNull)
      .column(QStringLiteral("usageTotal"), integerNotNull)
      .column(QStringLiteral("resultNoteVersionID"), text)
      .create(transaction);

  // Parts carry no meetingID of their own: deleting a meeting removes its jobs, and that removes
  // their parts. The unique pair allows one part per position in a job, and a row marked by
  // deletedAt still occupies its position.
  withCommonColumns(QStringLiteral("briefingPart"))
      .column(QStringLiteral("jobID"), textNotNull)
      .indexed()
      .references(QStringLiteral("briefingJob"), OnDelete::cascade)
      .column(QStringLiteral("index"), integerNotNull)
      .column(QStringLiteral("segmentStart"), integerNotNull)
      .column(QStringLiteral("segmentEnd"), integerNotNull)
      .column(QStringLiteral("startMs"), integerNotNull)
      .column(QStringLiteral("endMs"), integerNotNull)
      .column(QStringLiteral("sourceHash"), textNotNull)
      .column(QStringLiteral("sourceChars"), integerNotNull)
      .column(QStringLiteral("status"), textNotNull)
      .column(QStringLiteral("text"), textNotNull)
      .column(QStringLiteral("summary"), textNotNull)
      .column(QStringLiteral("finishReason"), textNotNull)
      .column(QStringLiteral("attempts"), integerNotNull)
      .column(QStringLiteral("autoRetries"), integerNotNull)
      .column(QStringLiteral("repairAttempts"), integerNotNull)
      .column(QStringLiteral("outputChars"), integerNotNull)
      .column(QStringLiteral("minimumOutputChars"), integerNotNull)
      .column(QStringLiteral("targetOutputChars"), integerNotNull)
      .column(QStringLiteral("quality"), textNotNull)
      .column(QStringLiteral("groundingAnchors"), integerNotNull)
      .column(QStringLiteral("groundingMatched"), integerNotNull)
      .column(QStringLiteral("usagePrompt"), integerNotNull)
      .column(QStringLiteral("usageCompletion"), integerNotNull)
      .column(QStringLiteral("usageReasoning"), integerNotNull)
      .column(QStringLiteral("usageTotal"), integerNotNull)
      .column(QStringLiteral("error"), textNotNull)
      .unique({QStringLiteral("jobID"), QStringLiteral("index")})
      .create(transaction);

  // jobID and basedOnVersionID are nullable and have no foreign keys, so a version can exist
  // without a job or a predecessor and outlives either one.
  TableDefinition noteVersion = withCommonColumns(QStringLiteral("noteVersion"));
  meetingColumn(noteVersion)
      .column(QStringLiteral("source"), textNotNull)
      .column(QStringLiteral("jobID"), text)
      .column(QStringLiteral("basedOnVersionID"), text)
      .column(QStringLiteral("form"), textNotNull)
      .column(QStringLiteral("detailLevel"), textNotNull)
      .column(QStringLiteral("modelName"), textNotNull)
      .column(QStringLiteral("body"), textNotNull)
      .column(QStringLiteral("isCurrent"), booleanFalse)
      .create(transaction);

  // The index covers only rows with isCurrent = 1, so a meeting may have many old versions but at
  // most one current one. If B is current and C is to replace it, B must be set to 0 before C is
  // set to 1, or the write fails. The condition ignores deletedAt, so a soft-deleted version has
  // to give up the flag as well.
  transaction.executeScript(QStringLiteral(
      "CREATE UNIQUE INDEX noteVersion_one_current ON noteVersion(meetingID) WHERE isCurrent = 1"));
}

// ---- v4-outline

void createOutline(Transaction& transaction) {
  addColumn(transaction, QStringLiteral("meeting"), QStringLiteral("outlineEnabled"), booleanFalse);

  // UNIQUE makes this one row per meeting and brings its own index, so indexed() is not needed. A
  // second run for the same meeting has to update the row, since another insert would fail.
  withCommonColumns(QStringLiteral("outlineState"))
      .column(QStringLiteral("meetingID"), QStringLiteral("TEXT NOT NULL UNIQUE"))
      .references(QStringLiteral("meeting"), OnDelete::cascade)
      .column(QStringLiteral("providerConfigID"), text)
      .column(QStringLiteral("modelName"), textNotNull)
      .column(QStringLiteral("memory"), textNotNull)
      .column(QStringLiteral("processedSegmentIDsJSON"), textNotNull)
      .column(QStringLiteral("status"), textNotNull)
      .column(QStringLiteral("lastError"), textNotNull)
      .create(transaction);

  // Uniqueness is checked as each row is written, so swapping ordinals 1 and 2 by plain updates
  // fails at the first one: the other row still holds the number. Nodes hang from the meeting and
  // not from outlineState, so removing the state row leaves them in place. nodeID itself is not
  // constrained to be unique.
  TableDefinition node = withCommonColumns(QStringLiteral("outlineNode"));
  meetingColumn(node)
      .column(QStringLiteral("nodeID"), textNotNull)
      .column(QStringLiteral("ordinal"), integerNotNull)
      .column(QStringLiteral("title"), textNotNull)
      .column(QStringLiteral("anchorMs"), integer)
      .column(QStringLiteral("childrenJSON"), textNotNull)
      .unique({QStringLiteral("meetingID"), QStringLiteral("ordinal")})
      .create(transaction);
}

// ---- v5-sediment

void createSediment(Transaction& transaction) {
  withCommonColumns(QStringLiteral("project"))
      .column(QStringLiteral("name"), textNotNull)
      .column(QStringLiteral("note"), textNotNull)
      .column(QStringLiteral("isSystem"), booleanFalse)
      .create(transaction);

  // A fixed time instead of the current one makes this built-in row the same in every database,
  // whenever the migration runs.
  const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  // The three placeholders are id, createdAt and updatedAt; the rest are literals. deletedAt is
  // left out and so becomes null, which makes the project a live one.
  transaction.execute(
      QStringLiteral("INSERT INTO project (id, createdAt, updatedAt, deviceID, name, note, isSystem)\n"
                     "VALUES (?, ?, ?, 'system', '未分类', '', 1)"),
      QStringLiteral("project-uncategorized"), epoch, epoch);

  // The default must match the id inserted above exactly, because it places all existing meetings,
  // and later ones inserted without a project, in that row. No foreign key ties them, so nothing
  // else would catch a mismatch.
  addColumn(transaction, QStringLiteral("meeting"), QStringLiteral("projectID"),
            QStringLiteral("TEXT NOT NULL DEFAULT 'project-uncategorized'"));

  // projectID is indexed but has no foreign key here or in the other tables of this step, so
  // deleting a project row does not remove or move what belongs to it.
  withCommonColumns(QStringLiteral("person"))
      .column(QStringLiteral("projectID"), textNotNull)
      .indexed()
      .column(QStringLiteral("name"), textNotNull)
      .column(QStringLiteral("aliases"), textNotNull)
      .column(QStringLiteral("role"), textNotNull)
      .column(QStringLiteral("organization"), textNotNull)
      .column(QStringLiteral("note"), textNotNull)
      .create(transaction);

  // A mention goes when either its person or its meeting is deleted. The unique pair keeps one row
  // per person and meeting, so a repeated mention must reuse the existing row, even if that is
  // soft-deleted.
  TableDefinition mention = withCommonColumns(QStringLiteral("personMention"));
  mention.column(QStringLiteral("personID"), textNotNull)
      .indexed()
      .references(QStringLiteral("person"), OnDelete::cascade);
  meetingColumn(mention)
      .column(QStringLiteral("origin"), textNotNull)
      .unique({QStringLiteral("personID"), QStringLiteral("meetingID")})
      .create(transaction);

  withCommonColumns(QStringLiteral("personIgnore"))
      .column(QStringLiteral("projectID"), textNotNull)
      .column(QStringLiteral("key"), textNotNull)
      .column(QStringLiteral("name"), textNotNull)
      .unique({QStringLiteral("projectID"), QStringLiteral("key")})
      .create(transaction);

  // ownerText is required and ownerPersonID is optional, so an owner can be recorded by name
  // without a matching person row. The definition is kept in a variable because
  // sourceMeetingColumn() needs one in the middle of the chain.
  TableDefinition todo = withCommonColumns(QStringLiteral("todo"));
  todo.column(QStringLiteral("projectID"), textNotNull)
      .indexed()
      .column(QStringLiteral("task"), textNotNull)
      .column(QStringLiteral("ownerText"), textNotNull)
      .column(QStringLiteral("ownerPersonID"), text)
      .column(QStringLiteral("dueText"), textNotNull)
      .column(QStringLiteral("status"), textNotNull)
      .column(QStringLiteral("completedAt"), dateTime)
      .column(QStringLiteral("subtasks"), textNotNull)
      .column(QStringLiteral("note"), textNotNull);
  sourceMeetingColumn(todo).column(QStringLiteral("sourceTimeText"), textNotNull).create(transaction);

  TableDefinition card = withCommonColumns(QStringLiteral("learningCard"));
  card.column(QStringLiteral("projectID"), textNotNull)
      .indexed()
      .column(QStringLiteral("type"), textNotNull)
      .column(QStringLiteral("title"), textNotNull)
      .column(QStringLiteral("summary"), textNotNull)
      .column(QStringLiteral("holder"), textNotNull)
      .column(QStringLiteral("reusableLine"), textNotNull)
      .column(QStringLiteral("tags"), textNotNull);
  sourceMeetingColumn(card).column(QStringLiteral("sourceTimeText"), textNotNull).create(transaction);

  // projectID may be null and sits beside isGlobal, but no constraint links them, so code that
  // writes a row must keep the pair consistent. Neither this table nor correctionRule forbids
  // duplicate entries.
  TableDefinition hotword = withCommonColumns(QStringLiteral("hotword"));
  hotword.column(QStringLiteral("projectID"), text)
      .indexed()
      .column(QStringLiteral("isGlobal"), booleanNotNull)
      .column(QStringLiteral("category"), textNotNull)
      .column(QStringLiteral("term"), textNotNull);
  sourceMeetingColumn(hotword).create(transaction);

  TableDefinition rule = withCommonColumns(QStringLiteral("correctionRule"));
  rule.column(QStringLiteral("projectID"), text)
      .indexed()
      .column(QStringLiteral("isGlobal"), booleanNotNull)
      .column(QStringLiteral("fromText"), textNotNull)
      .column(QStringLiteral("toText"), textNotNull)
      .column(QStringLiteral("enabled"), booleanNotNull);
  sourceMeetingColumn(rule).create(transaction);

  // There is one job row per meeting, so processing a meeting again means updating that row.
  withCommonColumns(QStringLiteral("sedimentJob"))
      .column(QStringLiteral("meetingID"), QStringLiteral("TEXT NOT NULL UNIQUE"))
      .references(QStringLiteral("meeting"), OnDelete::cascade)
      .column(QStringLiteral("status"), textNotNull)
      .column(QStringLiteral("noteVersionID"), text)
      .column(QStringLiteral("providerConfigID"), text)
      .column(QStringLiteral("modelName"), textNotNull)
      .column(QStringLiteral("lastError"), textNotNull)
      .create(transaction);

  // The triple identifies a candidate within its meeting whatever its status. Once a row with kind
  // 'hotword' and some stableKey is ignored, inserting the same pair for that meeting still
  // conflicts, so an earlier decision is not silently doubled by a new pending row.
  TableDefinition candidate = withCommonColumns(QStringLiteral("sedimentCandidate"));
  meetingColumn(candidate)
      .column(QStringLiteral("kind"), textNotNull)
      .column(QStringLiteral("stableKey"), textNotNull)
      .column(QStringLiteral("payload"), textNotNull)
      .column(QStringLiteral("status"), textNotNull)
      .column(QStringLiteral("decidedAt"), dateTime)
      .column(QStringLiteral("matchedPersonIDs"), textNotNull)
      .unique({QStringLiteral("meetingID"), QStringLiteral("kind"), QStringLiteral("stableKey")})
      .create(transaction);
}

// ---- v6-drop-person-hotwords

void dropPersonHotwords(Transaction& transaction) {
  // One timestamp is shared by all the changes below, so deletedAt, decidedAt and updatedAt agree
  // across the rows this step touches.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The rows are soft-deleted, not removed. The check for a null deletedAt preserves the original
  // time on rows that were deleted earlier.
  transaction.execute(QStringLiteral("UPDATE hotword SET deletedAt = ?, updatedAt = ? WHERE "
                                     "category = 'people' AND deletedAt IS NULL"),
                      now, now);

  // Matches are collected first and the inner block ends the SELECT before any update. Updating
  // status while the query was still walking the same table could change which rows it returns.
  std::vector<std::pair<QString, QByteArray>> pending;
  {
    Statement rows = transaction.prepare(QStringLiteral(
        "SELECT id, payload FROM sedimentCandidate WHERE status = 'pending' AND kind = 'hotword'"));
    while (rows.step()) {
      // SQLite types each value separately, so a payload may come back as text or as a blob; both
      // end up as bytes for the parser. A row with any other type is skipped and stays pending.
      switch (rows.type(1)) {
      case SqlType::text:
        pending.emplace_back(rows.text(0), rows.text(1).toUtf8());
        break;
      case SqlType::blob:
        pending.emplace_back(rows.text(0), rows.blob(1));
        break;
      case SqlType::integer:
      case SqlType::real:
      case SqlType::null:
        break;
      }
    }
  }
  for (const auto& [id, payload] : pending) {
    // A payload that does not parse, or is a bare string or number, is left alone.
    const json::Json value = json::Json::parse(payload.begin(), payload.end(), nullptr, false);
    // With exceptions turned off, a failed parse yields a discarded value that is neither an
    // object nor an array, so this test covers it too.
    if (!value.is_object() && !value.is_array())
      continue;
    if (store::payloadMentionsPeople(value))
      transaction.execute(QStringLiteral("UPDATE sedimentCandidate SET status = 'ignored', "
                                         "decidedAt = ?, updatedAt = ? WHERE id = ?"),
                          now, now, id);
  }
}

// ---- v8-search

QString forRow(QLatin1StringView sql, const QString& row) {
  // Replaces every occurrence of the placeholder, so one SQL fragment can read from the trigger's
  // new row or from the table itself. It is plain text substitution, so the placeholder must not
  // occur in a fragment with another meaning.
  return QString(sql).replace(searchRowPlaceholder, row);
}

// The list and its SQL fragments are read when the migration runs and are copied into the
// triggers. Changing liveSQL, bodySQL or the list later therefore affects only databases that have
// not yet run this step; those that have need a new migration to follow.
void createSearch(Transaction& transaction) {
  const QString newRow = QStringLiteral("new");
  for (const SearchIndex& index : SearchIndex::all()) {
    const QString fts = index.fts;
    const QString table = index.table;
    const QString tableRow = index.table;
    // The trigram tokenizer finds substrings, not just whole words, but a full-text match needs at
    // least three characters.
    transaction.executeScript(u"CREATE VIRTUAL TABLE "_s + fts +
                              u" USING fts5(body, tokenize = 'trigram')"_s);
    // The full-text row takes the rowid of its source row, and that shared number is the only link
    // between them. The WHEN condition keeps rows that are not live out of the index from the
    // start.
    transaction.executeScript(
        u"CREATE TRIGGER "_s + fts + u"_ai AFTER INSERT ON "_s + table + u" WHEN "_s +
        forRow(index.liveSQL, newRow) + u" BEGIN\n  INSERT INTO "_s + fts +
        u"(rowid, body) VALUES (new.rowid, "_s + forRow(index.bodySQL, newRow) + u");\nEND"_s);
    // No live check is needed: if the row was never indexed, the delete simply finds nothing.
    transaction.executeScript(u"CREATE TRIGGER "_s + fts + u"_ad AFTER DELETE ON "_s + table +
                              u" BEGIN\n  DELETE FROM "_s + fts + u" WHERE rowid = old.rowid;\nEND"_s);
    // The old entry is removed unconditionally and a new one added only if the row is live now.
    // That covers edited text, a row that stops being live and one that becomes live again. A WHEN
    // condition on the whole trigger would skip the removal and leave stale text searchable. It
    // fires on an update of any column.
    transaction.executeScript(
        u"CREATE TRIGGER "_s + fts + u"_au AFTER UPDATE ON "_s + table +
        u" BEGIN\n  DELETE FROM "_s + fts + u" WHERE rowid = old.rowid;\n  INSERT INTO "_s + fts +
        u"(rowid, body) SELECT new.rowid, "_s + forRow(index.bodySQL, newRow) + u" WHERE "_s +
        forRow(index.liveSQL, newRow) + u";\nEND"_s);
    // The triggers see only later writes, so rows already present are indexed here once. There is
    // no new row outside a trigger, so the table's own name stands in for the placeholder.
    transaction.executeScript(u"INSERT INTO "_s + fts + u"(rowid, body) SELECT rowid, "_s +
                              forRow(index.bodySQL, tableRow) + u" FROM "_s + table + u" WHERE "_s +
                              forRow(index.liveSQL, tableRow));
  }
}

// ---- v11-meeting-interruptions and v13-prompt-templates declare the common columns one by
// one; the declarations are the same.

void createMeetingInterruptions(Transaction& transaction) {
  withCommonColumns(QStringLiteral("meetingInterruption"))
      .column(QStringLiteral("meetingID"), textNotNull)
      .references(QStringLiteral("meeting"), OnDelete::cascade)
      .column(QStringLiteral("atMs"), integerNotNull)
      .column(QStringLiteral("durationSeconds"), doubleNotNull)
      .column(QStringLiteral("reason"), textNotNull)
      .create(transaction);
  // Leading with meetingID, this index serves lookups by meeting as well as reading its
  // interruptions in order of atMs, which is why the column above has no separate index.
  transaction.executeScript(QStringLiteral(
      "CREATE INDEX meetingInterruption_meeting ON meetingInterruption(meetingID, atMs)"));
}

void createPromptTemplates(Transaction& transaction) {
  withCommonColumns(QStringLiteral("promptTemplate"))
      .column(QStringLiteral("kind"), textNotNull)
      .column(QStringLiteral("name"), textNotNull)
      .column(QStringLiteral("mode"), textNotNull)
      .column(QStringLiteral("text"), textNotNull)
      .column(QStringLiteral("isDefault"), booleanFalse)
      .create(transaction);
  // These columns are nullable without a default, so jobs and versions from before this step read
  // as null. They hold the prompt's name, mode and text themselves with no reference to
  // promptTemplate, so the schema does not tie a job to later edits of a template.
  const QString briefingJob = QStringLiteral("briefingJob");
  addColumn(transaction, briefingJob, QStringLiteral("promptName"), text);
  addColumn(transaction, briefingJob, QStringLiteral("promptMode"), text);
  addColumn(transaction, briefingJob, QStringLiteral("promptText"), text);
  addColumn(transaction, QStringLiteral("noteVersion"), QStringLiteral("promptTemplateName"), text);
}

void createOutputLanguage(Transaction& transaction) {
  // This table does without the common columns: key is the primary key, so each setting has one
  // row, and there is no soft delete or device id.
  TableDefinition(QStringLiteral("appSetting"))
      .column(QStringLiteral("key"), QStringLiteral("TEXT NOT NULL PRIMARY KEY"))
      .column(QStringLiteral("value"), textNotNull)
      .column(QStringLiteral("updatedAt"), dateTimeNotNull)
      .create(transaction);
  const QString briefingJob = QStringLiteral("briefingJob");
  addColumn(transaction, briefingJob, QStringLiteral("outputLanguage"), text);
  addColumn(transaction, briefingJob, QStringLiteral("resolvedLanguage"), text);
  addColumn(transaction, QStringLiteral("outlineState"), QStringLiteral("resolvedLanguage"), text);
}

// ---- v15-note-badge-indexes: the badge read walks these instead of the tables.

void createNoteBadgeIndexes(Transaction& transaction) {
  // SQLite uses a partial index only when the query's own conditions imply the index's, so a read
  // must also say deletedAt IS NULL to benefit.
  transaction.executeScript(QStringLiteral(
      "CREATE INDEX noteVersion_live ON noteVersion(meetingID, deletedAt) WHERE deletedAt IS NULL"));
  // Within a meeting the newest job comes first, with id settling equal createdAt values, so the
  // latest status can be read from the first entry without visiting the table.
  transaction.executeScript(
      QStringLiteral("CREATE INDEX briefingJob_live ON briefingJob(meetingID, createdAt DESC, "
                     "id DESC, status, deletedAt) WHERE deletedAt IS NULL"));
}

// ---- v16-search-merging: the store merges the full-text indexes in writes of their own
// (SearchIndexMerger), not inside whichever write adds a segment. A level that reaches the
// crisis limit is still merged at once, should the merging fall far behind.

void setSearchMerging(Transaction& transaction) {
  for (const SearchIndex& index : SearchIndex::all()) {
    // In FTS5, inserting into the column named after the table is a command and not a new
    // document: the text names the setting and rank carries its value. The setting is stored with
    // the index and holds for later connections.
    const QString insert = u"INSERT INTO "_s + index.fts + u'(' + index.fts + u", rank) VALUES "_s;
    // Zero turns off the merging that FTS5 would otherwise do bit by bit during ordinary writes.
    transaction.executeScript(insert + u"('automerge', 0)"_s);
    transaction.executeScript(insert + u"('crisismerge', 16)"_s);
  }
}

// ---- v17-search-crisis-limit: a level merged at once inside whichever write adds its
// segment held that write for hundreds of milliseconds. During a long replacement the
// merging falls behind for a while and catches up later; the higher limit leaves it the
// room to, while still bounding the segments a search reads.

void setSearchCrisisLimit(Transaction& transaction) {
  // This overwrites the 16 from the previous step and leaves automerge at 0. A new database runs
  // both steps and ends at 64 as well.
  for (const SearchIndex& index : SearchIndex::all())
    transaction.executeScript(u"INSERT INTO "_s + index.fts + u'(' + index.fts +
                              u", rank) VALUES ('crisismerge', 64)"_s);
}

// ---- v18-replacement-runs: a replacement across meetings writes in many short writes. Its
// run is recorded before the first of them, and each write adds what it changed in the same
// transaction, so that a run cut short by a failure or an exit can be taken back in full.

void createReplacementRuns(Transaction& transaction) {
  withCommonColumns(QStringLiteral("replacementRun"))
      .column(QStringLiteral("state"), textNotNull)
      .column(QStringLiteral("planJSON"), textNotNull)
      .create(transaction);
  // Steps have no id or timestamps of their own; runID and ordinal identify one. The unique pair
  // rejects a step recorded twice, gives the steps an order and indexes them by run. Deleting a
  // run deletes its steps.
  TableDefinition(QStringLiteral("replacementStep"))
      .column(QStringLiteral("runID"), textNotNull)
      .references(QStringLiteral("replacementRun"), OnDelete::cascade)
      .column(QStringLiteral("ordinal"), integerNotNull)
      .column(QStringLiteral("changesJSON"), textNotNull)
      .unique({QStringLiteral("runID"), QStringLiteral("ordinal")})
      .create(transaction);
}

} // namespace

// Migrations from the first to the latest use this, so a column added here would appear in new
// databases but not in existing ones. NOT NULL on id is needed because SQLite otherwise accepts
// null in a text primary key. A null deletedAt marks a live row.
void store::addCommonColumns(TableDefinition& table) {
  table.column(QStringLiteral("id"), QStringLiteral("TEXT NOT NULL PRIMARY KEY"))
      .column(QStringLiteral("createdAt"), dateTimeNotNull)
      .column(QStringLiteral("updatedAt"), dateTimeNotNull)
      .column(QStringLiteral("deletedAt"), dateTime)
      .column(QStringLiteral("deviceID"), textNotNull);
}

// Searches the value depth first and stops at the first object whose "category" is exactly
// "people". For example, {"items":[{"category":"people"}]} gives true, while ["people"] gives
// false because the word must be the value of that key.
bool store::payloadMentionsPeople(const json::Json& value) {
  if (value.is_object()) {
    const auto category = value.find("category");
    // The type is checked before get_ref, which requires a string; a category that is a number or
    // null is passed over.
    if (category != value.end() && category->is_string() &&
        category->get_ref<const std::string&>() == "people")
      return true;
    // Iterating an object visits its member values, so a category nested under any key is found,
    // even when this object has a different one.
    for (const auto& member : value)
      if (store::payloadMentionsPeople(member))
        return true;
    return false;
  }
  if (value.is_array()) {
    for (const auto& element : value)
      if (store::payloadMentionsPeople(element))
        return true;
  }
  // Strings, numbers, booleans and null end the recursion here, as do arrays without a match.
  return false;
}

// Only assembles the list; the callbacks do their work when they are later given a transaction.
// Several rely on earlier entries: v6 updates tables from v5, v8 builds on existing tables, v12
// reads a column from v10, and v17 replaces a setting from v16.
Migrator AppDatabase::migrator() {
  Migrator migrator;
  migrator.registerMigration(QStringLiteral("v1-phase1a"), createPhase1);
  // The default labels every provider saved before this step as 'asr'.
  migrator.registerMigration(QStringLiteral("v2-provider-kind"), [](Transaction& transaction) {
    addColumn(transaction, QStringLiteral("providerConfig"), QStringLiteral("kind"),
              QStringLiteral("TEXT NOT NULL DEFAULT 'asr'"));
  });
  migrator.registerMigration(QStringLiteral("v3-briefing"), createBriefing);
  migrator.registerMigration(QStringLiteral("v4-outline"), createOutline);
  migrator.registerMigration(QStringLiteral("v5-sediment"), createSediment);
  migrator.registerMigration(QStringLiteral("v6-drop-person-hotwords"), dropPersonHotwords);
  migrator.registerMigration(QStringLiteral("v7-vocabulary"), [](Transaction& transaction) {
    addColumn(transaction, QStringLiteral("meeting"), QStringLiteral("useLibrary"), booleanFalse);
  });
  migrator.registerMigration(QStringLiteral("v8-search"), createSearch);
  // Kept apart from deletedAt, this lets a chunk record when its audio was deleted while the row
  // itself stays live.
  migrator.registerMigration(QStringLiteral("v9-audio-cleanup"), [](Transaction& transaction) {
    addColumn(transaction, QStringLiteral("audioChunk"), QStringLiteral("audioDeletedAt"), dateTime);
  });
  migrator.registerMigration(QStringLiteral("v10-meeting-source"), [](Transaction& transaction) {
    addColumn(transaction, QStringLiteral("meeting"), QStringLiteral("source"),
              QStringLiteral("TEXT NOT NULL DEFAULT 'recording'"));
  });
  migrator.registerMigration(QStringLiteral("v11-meeting-interruptions"),
                             createMeetingInterruptions);
  migrator.registerMigration(QStringLiteral("v12-meeting-title-source"), [](Transaction& transaction) {
    addColumn(transaction, QStringLiteral("meeting"), QStringLiteral("titleSource"),
              QStringLiteral("TEXT NOT NULL DEFAULT 'manual'"));
    // Adding the column has just marked every meeting 'manual', and this corrects the imported
    // ones: source 'import' becomes 'imported', while source 'recording' keeps 'manual'. It must
    // come after the new column and after v10, which adds source.
    transaction.executeScript(
        QStringLiteral("UPDATE meeting SET titleSource = 'imported' WHERE source = 'import'"));
  });
  migrator.registerMigration(QStringLiteral("v13-prompt-templates"), createPromptTemplates);
  migrator.registerMigration(QStringLiteral("v14-output-language"), createOutputLanguage);
  migrator.registerMigration(QStringLiteral("v15-note-badge-indexes"), createNoteBadgeIndexes);
  migrator.registerMigration(QStringLiteral("v16-search-merging"), setSearchMerging);
  migrator.registerMigration(QStringLiteral("v17-search-crisis-limit"), setSearchCrisisLimit);
  migrator.registerMigration(QStringLiteral("v18-replacement-runs"), createReplacementRuns);
  return migrator;
}

} // namespace tov
