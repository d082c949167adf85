/*
 * Fills a store with made-up meetings whose content depends only on the arguments and the source
 * text, so runs can be compared. One long text is made first, and each meeting cuts its segments,
 * note and outline from it at offsets computed from the meeting's number. Each meeting's rows go
 * in through one write transaction, then its note and outline through the database's own save
 * calls. The ids are fixed by that number too, so a second filling of the same store would repeat
 * them.
 */
#pragma once

// Stored meetings for the benchmarks of renames and corrections across meetings.

#include "BenchSupport.h"
#include "TovCore/Meeting/MeetingTypes.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovCore/Outline/OutlineState.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/OutlineRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tov::bench {

// What one meeting holds.
struct MeetingShape {
  int segments = 0;
  qsizetype segmentCharacters = 60;
  bool twoTracks = false;  // segments alternate between mic and system, two per stretch
  std::int64_t segmentMs = 1000;
  qsizetype noteCharacters = 2'000;
  int outlineNodes = 5;
  std::int64_t nodeSpacingMs = 60'000;
};

// Meeting `id` (the `m`-th) started at `startedAt`: its recording, one chunk, the segments
// cut from `source`, a current note and a stored outline, all texts taken from `source`.
inline void storeMeeting(AppDatabase& database, const QString& id, int m, const QString& source,
                         const QDateTime& startedAt, const MeetingShape& shape) {
  // Parents go in before the rows that name them: meeting, recording, chunk, segments. One
  // transaction spares a commit for each row.
  database.write([&](Transaction& tx) {
    const QString time = storedDateText(startedAt);
    tx.execute("INSERT INTO meeting (id, createdAt, updatedAt, deviceID, title, startedAt, "
               "captureMode, status, providerConfigID) VALUES (?, ?, ?, 'BENCH', '周会', ?, ?, "
               "'completed', 'CFG')",
               id, time, time, time,
               shape.twoTracks ? QStringLiteral("micAndSystem") : QStringLiteral("micOnly"));
    tx.execute("INSERT INTO recording (id, createdAt, updatedAt, deviceID, meetingID, track, "
               "relativePath, sampleRate, channelCount) VALUES (?, ?, ?, 'BENCH', ?, 'mic', "
               "'mic.caf', 48000.0, 1)",
               id + "-R", time, time, id);
    // Every segment below names this one chunk, those labelled system included.
    tx.execute("INSERT INTO audioChunk (id, createdAt, updatedAt, deviceID, meetingID, "
               "recordingID, track, \"index\", startMs, endMs, relativePath, status) VALUES "
               "(?, ?, ?, 'BENCH', ?, ?, 'mic', 0, 0, 30000, 'c.wav', 'done')",
               id + "-C", time, time, id, id + "-R");
    Statement segment = tx.prepare(
        "INSERT INTO segment (id, createdAt, updatedAt, deviceID, meetingID, chunkID, track, "
        "startMs, endMs, text, rawText) VALUES (?, ?, ?, 'BENCH', ?, ?, ?, ?, ?, ?, ?)");
    const qsizetype length = shape.segmentCharacters;
    for (int s = 0; s < shape.segments; ++s) {
      // Neighbouring segments continue the text, while the next meeting starts seven segments and
      // one character further on. With length 60, meeting 3 cuts segment 2 at (21 + 2) * 60 + 3 =
      // 1383 and segment 3 at 1443. `source` must be longer than one segment, or the divisor is
      // not positive.
      qsizetype from = ((m * 7 + s) * length + m) % (source.size() - length);
      // A cut must not begin on the second half of a surrogate pair. The remainder leaves room for
      // this one step, so the text keeps its full length.
      if (source[from].isLowSurrogate())
        ++from;
      const QString text = source.mid(from, length);
      const bool system = shape.twoTracks && s % 2 == 1;
      // With two tracks, segments 4 and 5 both start at 2 * segmentMs, one on each track; with one
      // track, segment 5 starts at 5 * segmentMs.
      const qint64 startMs = qint64(shape.twoTracks ? s / 2 : s) * shape.segmentMs;
      segment.bindAll(QStringLiteral("%1-S%2").arg(id).arg(s), time, time, id, id + "-C",
                      system ? QStringLiteral("system") : QStringLiteral("mic"), startMs,
                      startMs + shape.segmentMs, text, text);
      segment.run();
      // The one prepared statement serves the whole loop, so it is reset before the next binding.
      segment.reset();
    }
  });
  database.saveNoteVersion({.meetingID = id,
                            .source = NoteSource::automatic,
                            .jobID = std::nullopt,
                            .basedOnVersionID = std::nullopt,
                            .form = NoteForm::synthesis,
                            .detailLevel = DetailLevel::balanced,
                            .modelName = "model",
                            .body = source.mid(m * 37, shape.noteCharacters),
                            .promptTemplateName = std::nullopt},
                           startedAt);
  OutlineState outline = OutlineState::empty();
  // Node times follow nodeSpacingMs alone, whatever the segments cover: by default 0 to 240,000
  // ms.
  for (int n = 0; n < shape.outlineNodes; ++n)
    outline.nodes.append({QStringLiteral("N%1").arg(n),
                          source.mid(m + n * 50, 20),
                          n * shape.nodeSpacingMs,
                          {source.mid(n * 90, 40), source.mid(n * 130, 40)}});
  database.saveOutline(id, outline, OutlineStatus::complete, "", std::nullopt, "model", startedAt);
}

// `seconds` after the start of the benchmark meetings' day.
inline QDateTime at(int seconds) {
  return QDateTime(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC).addSecs(seconds);
}

// `count` meetings "M000", "M001", … as storeMeeting() stores them, each started
// `secondsApart` after the one before; their ids in order.
inline QStringList storeMeetings(AppDatabase& database, int count, const MeetingShape& shape,
                                 int secondsApart) {
  const QString source = meetingText(shape.segmentCharacters * 5'000);
  QStringList ids;
  for (int m = 0; m < count; ++m) {
    // Three digits are a minimum: meeting 1000 becomes "M1000", so ids sort as text in order only
    // up to "M999".
    const QString id = QStringLiteral("M%1").arg(m, 3, 10, QLatin1Char('0'));
    ids.append(id);
    storeMeeting(database, id, m, source, at(m * secondsApart), shape);
  }
  return ids;
}

} // namespace tov::bench
