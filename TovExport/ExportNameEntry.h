#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tov {

// What file naming needs of one item.
struct ExportNameEntry {
  QString id;
  QString title;        // a meeting's title, a person's name, a todo's task, a card's title
  QDateTime createdAt;  // names are handed out in creation order
  std::optional<QDateTime> startedAt;  // a meeting's start; absent for the other kinds

  friend bool operator==(const ExportNameEntry&, const ExportNameEntry&);
};

// The name entries of everything a project's export can name, so that a file keeps its
// name whichever subset is exported and links point at the right files.
struct ExportNamingContext {
  QList<ExportNameEntry> meetings;
  QList<ExportNameEntry> people;
  QList<ExportNameEntry> todos;
  QList<ExportNameEntry> cards;

  friend bool operator==(const ExportNamingContext&, const ExportNamingContext&);
};

} // namespace tov
