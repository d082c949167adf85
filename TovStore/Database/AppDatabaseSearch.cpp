/*
 * Turns typed text into a LIKE pattern and gathers the live rows of live projects whose indexed
 * text contains it. SearchQuery::prepare trims and escapes the text, and readSearchResults builds
 * one match clause that the meeting and library statements share. Meetings come from several
 * indexes and are merged, sorted and cut in C++, while each library list is sorted and cut by its
 * own SQL. Table and column names are joined into the SQL from the constant arrays; the pattern is
 * always bound. A one-off search and an observed one take the same path inside a transaction.
 */
#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Meeting/SearchSnippet.h"
#include "TovCore/Support/StoredDate.h"
#include "TovCore/Support/Text.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/RecordError.h"
#include "TovStore/Database/SearchIndex.h"
#include "TovStore/Values/SearchResults.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <vector>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

// Library statements bind this as their LIMIT. Meetings are cut to it only after the indexes are
// merged, since a later index may hold a newer meeting.
constexpr qsizetype hitLimit = 20;
constexpr std::int64_t snippetRadius = 20;

// A meeting text with its full-text index, in the order that decides a meeting's place.
struct MeetingIndex {
  QLatin1StringView fts;
  QLatin1StringView table;
  // May name `src`, so it has to follow the join that introduces that alias.
  QLatin1StringView meetingJoin;
  // "0" where no row needs picking; it keeps the column count the same for every index.
  QLatin1StringView start;  // aggregate that picks the row a hit reports
  SearchHitPlace::Kind kind;
};
constexpr std::array meetingIndexes{
    MeetingIndex{"ftsMeeting"_L1, "meeting"_L1, "m.rowid = f.rowid"_L1, "0"_L1,
                 SearchHitPlace::Kind::title},
    MeetingIndex{"ftsNote"_L1, "noteVersion"_L1, "m.id = src.meetingID"_L1, "0"_L1,
                 SearchHitPlace::Kind::note},
    MeetingIndex{"ftsOutline"_L1, "outlineNode"_L1, "m.id = src.meetingID"_L1,
                 "MIN(src.ordinal)"_L1, SearchHitPlace::Kind::outline},
    MeetingIndex{"ftsSegment"_L1, "segment"_L1, "m.id = src.meetingID"_L1, "MIN(src.startMs)"_L1,
                 SearchHitPlace::Kind::transcript},
};

// The strings are pasted after "src." or as table names, so they must stay bare, constant
// identifiers.
struct LibraryIndex {
  QLatin1StringView fts;
  QLatin1StringView table;
  QLatin1StringView titleColumn;
  QLatin1StringView subtitleColumn;
  LibrarySearchKind kind;
};
constexpr std::array libraryIndexes{
    LibraryIndex{"ftsTodo"_L1, "todo"_L1, "task"_L1, "ownerText"_L1, LibrarySearchKind::todo},
    LibraryIndex{"ftsCard"_L1, "learningCard"_L1, "title"_L1, "type"_L1, LibrarySearchKind::card},
    LibraryIndex{"ftsPerson"_L1, "person"_L1, "name"_L1, "role"_L1, LibrarySearchKind::person},
};

// One statement per meeting index: at most one row per live meeting of a live project.
// With an aggregate, SQLite takes the other columns (the body among them) from the row the
// aggregate picked: the earliest matching segment, the first matching outline node.
QString meetingStatement(const MeetingIndex& index, const QString& match) {
  // The title's source row is the meeting itself, so this statement has no `src` alias, and the
  // meeting's own deletedAt check covers it.
  const bool isTitle = index.table == "meeting"_L1;
  // meetingHits reads these columns by position, from 0 for the id to 5 for the body and 6 for
  // startMs; a change of order must be made in both places.
  QString sql = u"SELECT m.id AS meetingID, m.title, m.projectID, p.name AS projectName, "
                "m.startedAt, f.body, "_s +
                index.start + u" AS startMs\nFROM "_s + index.fts + u" f"_s;
  if (!isTitle)
    sql += u" JOIN "_s + index.table + u" src ON src.rowid = f.rowid"_s;
  sql += u"\nJOIN meeting m ON "_s + index.meetingJoin + u" JOIN project p ON p.id = m.projectID"_s +
         u"\nWHERE "_s + match + u" AND m.deletedAt IS NULL AND p.deletedAt IS NULL"_s;
  if (!isTitle)
    sql += u" AND src.deletedAt IS NULL"_s;
  // Segments matching at 5000 and 90000 ms collapse into one row that carries 5000 and that
  // segment's body.
  return sql + u"\nGROUP BY m.id"_s;
}

// No grouping here: each source row is its own hit. The id breaks ties between equal update times,
// so the cut at the limit is repeatable.
QString libraryStatement(const LibraryIndex& index, const QString& match) {
  return u"SELECT src.id, src.projectID, p.name AS projectName, src."_s + index.titleColumn +
         u" AS title, src."_s + index.subtitleColumn +
         u" AS subtitle,\n       src.updatedAt, f.body\nFROM "_s + index.fts + u" f JOIN "_s +
         index.table + u" src ON src.rowid = f.rowid JOIN project p ON p.id = src.projectID"_s +
         u"\nWHERE "_s + match + u" AND src.deletedAt IS NULL AND p.deletedAt IS NULL"_s +
         u"\nORDER BY src.updatedAt DESC, src.id LIMIT ?"_s;
}

// An unreadable time throws and so ends the whole search instead of dropping one hit; `what` names
// the column in the message.
QDateTime storedInstant(const Statement& row, int column, QLatin1StringView what) {
  const QString text = row.text(column);
  if (auto instant = dateFromStoredText(text))
    return *instant;
  throw RecordError(RecordError::Kind::decoding,
                    QStringLiteral("%1 \"%2\" is no stored instant").arg(what, text));
}

// Takes the trimmed text, not the pattern, whose percent signs and escapes don't occur in the
// body.
QString snippetOf(const QString& body, const SearchQuery& query) {
  return SearchSnippet::make(body, query.text, snippetRadius).text;
}

// A meeting hit before its snippet is made: only the 20 kept get one.
struct FoundMeeting {
  MeetingSearchHit hit;
  QString body;
};

// Runs the indexes in array order and lets the first one that finds a meeting decide its place,
// then orders the merged list.
QList<MeetingSearchHit> meetingHits(Transaction& tx, const SearchQuery& query, const QString& match,
                                    MeetingSearchScope scope) {
  std::vector<FoundMeeting> found;
  QSet<QString> foundIDs;
  for (const MeetingIndex& index : meetingIndexes) {
    const bool titleOrTranscript = index.kind == SearchHitPlace::Kind::title ||
                                   index.kind == SearchHitPlace::Kind::transcript;
    // With notes skipped, a meeting that matches in both a note and its transcript is reported at
    // the transcript.
    if (scope == MeetingSearchScope::titleAndTranscript && !titleOrTranscript)
      continue;
    Statement row = tx.query(meetingStatement(index, match), query.pattern);
    while (row.step()) {
      QString meetingID = row.text(0);
      if (foundIDs.contains(meetingID))
        continue;  // an earlier index placed it
      // Has to come before the id is moved into the hit below.
      foundIDs.insert(meetingID);
      // Column 6 holds a time only for transcripts. For outlines it is the ordinal that chose the
      // row, so it is not passed on.
      const SearchHitPlace place = index.kind == SearchHitPlace::Kind::transcript
                                       ? SearchHitPlace::transcript(row.int64(6))
                                       : SearchHitPlace{index.kind, 0};
      found.push_back({.hit = {.meetingID = std::move(meetingID),
                               .title = row.text(1),
                               .projectID = row.text(2),
                               .projectName = row.text(3),
                               .startedAt = storedInstant(row, 4, "meeting.startedAt"_L1),
                               .place = place,
                               .snippet = {}},
                       .body = row.text(5)});
    }
  }

  // Newest first. Ids are unique in `found`, so the tie-break leaves no two entries equal and the
  // order is the same on each run.
  const auto later = [](const FoundMeeting& a, const FoundMeeting& b) {
    if (a.hit.startedAt != b.hit.startedAt)
      return a.hit.startedAt > b.hit.startedAt;
    return a.hit.meetingID > b.hit.meetingID;
  };
  // Keeps the sort's middle inside the vector: 7 found gives 7, none gives an empty range.
  const auto kept = std::min<qsizetype>(hitLimit, static_cast<qsizetype>(found.size()));
  std::partial_sort(found.begin(), found.begin() + kept, found.end(), later);

  QList<MeetingSearchHit> hits;
  hits.reserve(kept);
  for (qsizetype i = 0; i < kept; ++i) {
    FoundMeeting& meeting = found[static_cast<size_t>(i)];
    // Reads the body while the entry is still whole; the hit is moved out next.
    meeting.hit.snippet = snippetOf(meeting.body, query);
    hits.append(std::move(meeting.hit));
  }
  return hits;
}

QList<LibrarySearchHit> libraryHits(Transaction& tx, const SearchQuery& query,
                                    const QString& match, const LibraryIndex& index) {
  QList<LibrarySearchHit> hits;
  // Bound in the order of the question marks: pattern, then limit. SQL has already cut the rows,
  // so a snippet is made for each.
  Statement row = tx.query(libraryStatement(index, match), query.pattern, hitLimit);
  while (row.step())
    hits.append({.kind = index.kind,
                 .id = row.text(0),
                 .projectID = row.text(1),
                 .projectName = row.text(2),
                 .title = row.text(3),
                 .subtitle = row.text(4),
                 .snippet = snippetOf(row.text(6), query),
                 .updatedAt = storedInstant(row, 5, "updatedAt"_L1)});
  return hits;
}

} // namespace

std::optional<SearchQuery> SearchQuery::prepare(QStringView text) {
  QString trimmed = text::trimmed(text);
  if (trimmed.isEmpty())
    return std::nullopt;
  // Tells searchMatchClause to add the ESCAPE clause, without which the backslashes added below
  // would be matched as text.
  const bool escaped =
      trimmed.contains(u'%') || trimmed.contains(u'_') || trimmed.contains(u'\\');
  QString literal = trimmed;
  // Backslashes go first. "50%" becomes "50\%"; doubling them last would give "50\\%", where the
  // percent sign is a wildcard again.
  if (escaped)
    literal.replace(u"\\"_s, u"\\\\"_s).replace(u"%"_s, u"\\%"_s).replace(u"_"_s, u"\\_"_s);
  return SearchQuery{.text = std::move(trimmed), .pattern = u'%' + literal + u'%', .escaped = escaped};
}

SearchResults store::readSearchResults(Transaction& transaction, const SearchQuery& query,
                                       MeetingSearchScope scope) {
  // The alias must be the `f` that both statement builders give the full-text table.
  const QString match = searchMatchClause(u"f", query.text, query.escaped);
  SearchResults results;
  results.meetings = meetingHits(transaction, query, match, scope);
  for (const LibraryIndex& index : libraryIndexes) {
    QList<LibrarySearchHit> hits = libraryHits(transaction, query, match, index);
    // The kind, not the position in the array, selects the list to fill.
    switch (index.kind) {
    case LibrarySearchKind::todo:
      results.todos = std::move(hits);
      break;
    case LibrarySearchKind::card:
      results.cards = std::move(hits);
      break;
    case LibrarySearchKind::person:
      results.people = std::move(hits);
      break;
    }
  }
  return results;
}

// Finds the text, trimmed, in meetings (titles and transcripts, and under the scope `all`
// their current notes and outlines too) and in the library's todos, cards and people:
// one hit per meeting, at most 20 per list, each with a snippet. A text that is empty
// once trimmed finds nothing without reading. One read.
SearchResults AppDatabase::search(const QString& query, MeetingSearchScope scope) const {
  const auto prepared = SearchQuery::prepare(query);
  if (!prepared)
    return {};
  return read([&](Transaction& tx) { return store::readSearchResults(tx, *prepared, scope); });
}

// The meetings search(query, titleAndTranscript) finds, now and after each commit that
// touches meetings, segments, projects or the full-text tables it reads.
ChangeStream<QList<MeetingSearchHit>> AppDatabase::observeSearch(const QString& query) const {
  // The lambda owns the prepared query because it runs again after this call has returned.
  return observe([prepared = SearchQuery::prepare(query)](Transaction& tx) {
    // Declared before the early return, so a blank text declares the same tables.
    tx.declareObservedTables({u"meeting"_s, u"segment"_s, u"project"_s});
    if (!prepared)
      return QList<MeetingSearchHit>();
    return store::readSearchResults(tx, *prepared, MeetingSearchScope::titleAndTranscript).meetings;
  });
}

} // namespace tov
