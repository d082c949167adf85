#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The people, todos and learning cards of a project's library as the export shows them.
// Texts are resolved (a card's type is its display label, a source meeting comes with its
// title when the loader found it).
namespace tov {

struct ExportPerson {
  QString id;
  QString name;  // the base of the person's file name
  QStringList aliases;
  QString role;          // may be empty
  QString organization;  // may be empty
  QString note;          // may be empty
  QDateTime createdAt;   // the sort key of people
  QStringList meetingIDs;

  friend bool operator==(const ExportPerson&, const ExportPerson&);
};

struct ExportSubtask {
  QString text;
  bool done = false;

  friend bool operator==(const ExportSubtask&, const ExportSubtask&);
};

struct ExportTodo {
  QString id;
  QString task;   // the base of the todo's file name
  QString owner;  // empty when nobody is named
  QString due;    // as written; empty when none
  bool isDone = false;
  QList<ExportSubtask> subtasks;
  QString note;  // the evidence or remark kept with the todo; may be empty
  std::optional<QString> sourceMeetingID;
  std::optional<QString> sourceTitle;  // the source meeting's title, when it was found
  QString sourceTime;                  // where in that meeting, as text; may be empty
  QDateTime createdAt;                 // the sort key of todos

  friend bool operator==(const ExportTodo&, const ExportTodo&);
};

struct ExportCard {
  QString id;
  QString type;   // the card type's display label
  QString title;  // the base of the card's file name
  QString summary;
  QString holder;        // whose view the card records; may be empty
  QString reusableLine;  // may be empty
  QStringList tags;      // as stored
  std::optional<QString> sourceMeetingID;
  std::optional<QString> sourceTitle;
  QString sourceTime;
  QDateTime createdAt;  // the sort key of cards

  friend bool operator==(const ExportCard&, const ExportCard&);
};

} // namespace tov
