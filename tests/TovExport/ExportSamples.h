/*
 * Builds the records and instants that the export tests start from. The builders fill in the
 * identifying fields and the creation time and leave the rest at the defaults of each struct; a
 * test then changes the returned copy where it needs more. Times are in UTC unless a zone is
 * passed.
 */
#pragma once

#include "TovExport/ExportBundle.h"

#include <QDateTime>
#include <QTimeZone>

// Small values for the export suites.
namespace tov::test {

inline QTimeZone utcPlus8() {
  // The offset is given in seconds and is fixed, so daylight saving does not shift it.
  return QTimeZone(8 * 3600);
}

// An instant given by its wall-clock time in `zone`.
inline QDateTime at(int year, int month, int day, int hour, int minute, int second = 0,
                    const QTimeZone& zone = QTimeZone::utc()) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second), zone);
}

// A meeting created when it started, without end, notes, outline or transcript.
inline ExportMeeting sampleMeeting(const QString& id, const QString& title,
                                   const QDateTime& startedAt) {
  ExportMeeting meeting;
  meeting.id = id;
  meeting.title = title;
  meeting.startedAt = startedAt;
  meeting.createdAt = startedAt;
  return meeting;
}

inline ExportPerson samplePerson(const QString& id, const QString& name,
                                 const QDateTime& createdAt) {
  ExportPerson person;
  person.id = id;
  person.name = name;
  person.createdAt = createdAt;
  return person;
}

inline ExportTodo sampleTodo(const QString& id, const QString& task, const QDateTime& createdAt) {
  ExportTodo todo;
  todo.id = id;
  todo.task = task;
  todo.createdAt = createdAt;
  return todo;
}

inline ExportCard sampleCard(const QString& id, const QString& title, const QDateTime& createdAt) {
  ExportCard card;
  card.id = id;
  // The type is the same for each card, so a test that needs another one must set it on the
  // result.
  card.type = QStringLiteral("概念");
  card.title = title;
  card.createdAt = createdAt;
  return card;
}

inline ExportNameEntry nameEntry(const QString& id, const QString& title,
                                 const QDateTime& createdAt) {
  // The last value is the start, left absent here; a test that needs a meeting entry with a start
  // writes out the four values itself.
  return {id, title, createdAt, std::nullopt};
}

} // namespace tov::test
