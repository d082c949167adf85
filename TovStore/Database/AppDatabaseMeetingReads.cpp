#include "TovStore/Database/AppDatabase.h"

#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Records/RecordOperations.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

// A long list is read in slices of start times, side by side; a slice under this many rows
// would cost more to set up than it saves.
constexpr qint64 rowsPerSlice = 1000;
constexpr qint64 mostSlices = 4;

// Where a slice of the list begins: its latest start time, and how many rows of the
// start-time index come before it (deleted ones too).
struct SliceStart {
  QString startedAt;
  qsizetype position = 0;
};

// Where the slices after the first begin: the start-time index, latest first, cut into about
// `slices` runs of equal length, read from the index alone. Rows that share a start time fall
// into one slice, so each slice keeps the order the whole read would have and holds no more
// rows than its run.
std::vector<SliceStart> sliceStarts(Transaction& transaction, qsizetype rows, qsizetype slices) {
  Statement starts =
      transaction.query(QStringLiteral("SELECT startedAt FROM meeting ORDER BY startedAt DESC"));
  std::vector<SliceStart> cuts;
  bool hasRow = starts.step();
  qsizetype position = 0; // of the current row
  for (qsizetype slice = 1; slice < slices && hasRow; ++slice) {
    const qsizetype target = rows * slice / slices;
    while (position < target && (hasRow = starts.step()))
      ++position;
    if (!hasRow)
      break;
    const QByteArray tied = starts.utf8(0).toByteArray();
    while ((hasRow = starts.step()) && starts.utf8(0) == QByteArrayView(tied))
      ++position;
    ++position;
    if (hasRow)
      cuts.push_back({.startedAt = starts.text(0), .position = position});
  }
  return cuts;
}

QList<MeetingRecord> loadMeetings(Transaction& transaction) {
  static const QString whole = QStringLiteral("deletedAt IS NULL ORDER BY startedAt DESC");
  // Counted from the index's pages, not row by row.
  Statement count = transaction.query(QStringLiteral("SELECT count(*) FROM meeting"));
  const qsizetype rows = count.step() ? count.int64(0) : 0;
  const qsizetype slices = std::min<qsizetype>(rows / rowsPerSlice, mostSlices);
  const std::vector<SliceStart> cuts =
      slices > 1 ? sliceStarts(transaction, rows, slices) : std::vector<SliceStart>();
  if (cuts.empty())
    return fetchRecordsWhere<MeetingRecord>(transaction, whole);

  // Each slice decodes straight into its run of the list (moving thousands of records into
  // one list afterwards costs as much as a slice); the gaps deleted rows leave are closed
  // afterwards.
  QList<MeetingRecord> meetings(rows);
  MeetingRecord* const storage = meetings.data();
  std::vector<qsizetype> firsts{0};
  for (const SliceStart& cut : cuts)
    firsts.push_back(cut.position);
  firsts.push_back(rows);
  std::vector<std::function<qsizetype(Transaction&)>> parts;
  for (std::size_t slice = 0; slice <= cuts.size(); ++slice) {
    MeetingRecord* const out = storage + firsts[slice];
    const qsizetype room = firsts[slice + 1] - firsts[slice];
    // Slice k holds the starts after slice k + 1's latest, up to its own latest; the first
    // slice has no upper end, the last no lower one.
    const std::optional<QString> upTo =
        slice > 0 ? std::optional(cuts[slice - 1].startedAt) : std::nullopt;
    const std::optional<QString> after =
        slice < cuts.size() ? std::optional(cuts[slice].startedAt) : std::nullopt;
    const QString sql = selectWhereSQL<MeetingRecord>(
        (upTo ? u"startedAt <= :upTo AND "_s : QString()) +
        (after ? u"startedAt > :after AND "_s : QString()) + whole);
    parts.emplace_back([=](Transaction& part) {
      Statement rows = part.prepare(sql);
      if (upTo)
        rows.bind(":upTo", *upTo);
      if (after)
        rows.bind(":after", *after);
      return decodeRecordsInto(out, room, rows);
    });
  }
  const std::vector<qsizetype> counts = transaction.readSideBySide(parts);
  qsizetype end = 0;
  for (std::size_t slice = 0; slice < counts.size(); ++slice) {
    if (firsts[slice] != end)
      std::move(storage + firsts[slice], storage + firsts[slice] + counts[slice], storage + end);
    end += counts[slice];
  }
  meetings.resize(end);
  return meetings;
}

std::optional<MeetingSnapshot> loadMeetingSnapshot(Transaction& transaction,
                                                   const QString& meetingID) {
  std::optional<MeetingRecord> meeting = fetchRecord<MeetingRecord>(transaction, meetingID);
  if (!meeting || meeting->deletedAt)
    return std::nullopt;
  MeetingSnapshot snapshot{.meeting = std::move(*meeting)};
  snapshot.segments = fetchRecordsWhere<SegmentRecord>(
      transaction,
      QStringLiteral("meetingID = ? AND deletedAt IS NULL ORDER BY startMs, track, id"), meetingID);
  // Only live chunks, like the segments and marks: a deleted chunk is never transcribed, so
  // it must not show as missing transcript or hold the meeting's notes back as unfinished.
  snapshot.chunks = fetchRecordsWhere<AudioChunkRecord>(
      transaction, QStringLiteral("meetingID = ? AND deletedAt IS NULL ORDER BY startMs, track"),
      meetingID);
  snapshot.interruptions = store::loadMeetingInterruptions(transaction, meetingID);
  return snapshot;
}

} // namespace

// Live meetings, latest start first (equal starts in no defined order).
QList<MeetingRecord> AppDatabase::fetchMeetings() const { return read(loadMeetings); }

// The row, deleted or not: callers that must not act on a deleted meeting look at
// deletedAt.
std::optional<MeetingRecord> AppDatabase::fetchMeeting(const QString& meetingID) const {
  return read(
      [&](Transaction& transaction) { return fetchRecord<MeetingRecord>(transaction, meetingID); });
}

std::optional<MeetingSnapshot> AppDatabase::fetchMeetingSnapshot(const QString& meetingID) const {
  return read(
      [&](Transaction& transaction) { return loadMeetingSnapshot(transaction, meetingID); });
}

// fetchMeetings() now and after each commit that changed a meeting.
ChangeStream<QList<MeetingRecord>> AppDatabase::observeMeetings() const {
  return observe(loadMeetings);
}

ChangeStream<std::optional<MeetingSnapshot>>
AppDatabase::observeMeetingSnapshot(const QString& meetingID) const {
  return observe([meetingID](Transaction& transaction) {
    return loadMeetingSnapshot(transaction, meetingID);
  });
}

} // namespace tov
