#include "TovStore/Database/AppDatabase.h"

#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovStore/Records/RecordOperations.h"

#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <future>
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
  if (slices < 2)
    return fetchRecordsWhere<MeetingRecord>(transaction, whole);

  // The first part cuts the list and makes room for it while the other parts' readers are
  // being found; they wait for that. Each slice decodes straight into its run of the list
  // (moving thousands of records into one list afterwards costs as much as a slice); the
  // gaps deleted rows leave are closed afterwards.
  struct Plan {
    std::vector<SliceStart> cuts;
    std::vector<qsizetype> firsts;  // where each slice's run begins; then the end
    QList<MeetingRecord> meetings;
    bool isMade = false;  // false when the cutting failed
  };
  Plan plan;
  std::promise<void> planned;
  const std::shared_future<void> ready = planned.get_future().share();
  const auto decodeSlice = [&](Transaction& part, std::size_t slice) -> qsizetype {
    if (slice > plan.cuts.size())
      return 0;  // fewer cuts than slices: rows that share a start time
    // Slice k holds the starts after slice k + 1's latest, up to its own latest; the first
    // slice has no upper end, the last no lower one.
    const std::optional<QString> upTo =
        slice > 0 ? std::optional(plan.cuts[slice - 1].startedAt) : std::nullopt;
    const std::optional<QString> after =
        slice < plan.cuts.size() ? std::optional(plan.cuts[slice].startedAt) : std::nullopt;
    Statement statement = part.prepare(selectWhereSQL<MeetingRecord>(
        (upTo ? u"startedAt <= :upTo AND "_s : QString()) +
        (after ? u"startedAt > :after AND "_s : QString()) + whole));
    if (upTo)
      statement.bind(":upTo", *upTo);
    if (after)
      statement.bind(":after", *after);
    const qsizetype first = plan.firsts[slice];
    return decodeRecordsInto(plan.meetings.data() + first, plan.firsts[slice + 1] - first,
                             statement);
  };
  std::vector<std::function<qsizetype(Transaction&)>> parts;
  parts.emplace_back([&](Transaction& part) {
    {
      // Told also when the cutting fails, so that no part waits for it.
      const auto told = qScopeGuard([&] { planned.set_value(); });
      plan.cuts = sliceStarts(part, rows, slices);
      plan.firsts.push_back(0);
      for (const SliceStart& cut : plan.cuts)
        plan.firsts.push_back(cut.position);
      plan.firsts.push_back(rows);
      plan.meetings.resize(rows);
      plan.isMade = true;
    }
    return decodeSlice(part, 0);
  });
  for (std::size_t slice = 1; slice < std::size_t(slices); ++slice)
    parts.emplace_back([&, slice](Transaction& part) -> qsizetype {
      ready.wait();
      return plan.isMade ? decodeSlice(part, slice) : 0;
    });
  const std::vector<qsizetype> counts = transaction.readSideBySide(parts);
  MeetingRecord* const storage = plan.meetings.data();
  qsizetype end = 0;
  for (std::size_t slice = 0; slice + 1 < plan.firsts.size(); ++slice) {
    if (plan.firsts[slice] != end)
      std::move(storage + plan.firsts[slice], storage + plan.firsts[slice] + counts[slice],
                storage + end);
    end += counts[slice];
  }
  plan.meetings.resize(end);
  return std::move(plan.meetings);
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
