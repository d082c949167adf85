#pragma once

#include "TovStore/Records/CorrectionRuleRecord.h"
#include "TovStore/Records/HotwordRecord.h"
#include "TovStore/Records/LearningCardRecord.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/TodoRecord.h"

#include <QHash>
#include <QList>
#include <QString>

namespace tov {

// Everything a project's library pages show, read in one transaction.
struct ProjectLibrary {
  QList<PersonRecord> people;               // live, by name, then id
  QHash<QString, int> mentionCounts;        // person id -> mention rows, deleted meetings included;
                                            // people without mentions have no entry
  QList<TodoRecord> todos;                  // live, newest first
  QList<LearningCardRecord> cards;          // live, newest first
  QList<HotwordRecord> hotwords;            // live: the project's, then the global ones
  QList<CorrectionRuleRecord> corrections;  // live: the project's, then the global ones

  friend bool operator==(const ProjectLibrary&, const ProjectLibrary&) = default;
};

// What the sidebar shows beside a project. Global hotwords and rules count nowhere.
struct LibraryCounts {
  int people = 0;
  int openTodos = 0;
  int cards = 0;
  int vocabulary = 0;  // the project's hotwords and correction rules

  friend bool operator==(const LibraryCounts&, const LibraryCounts&) = default;
};

// The library tables whose rows are soft-deleted one by one; the only table names
// store::softDeleteLibraryRow() puts into its statement.
enum class LibraryTable { todo, learningCard, hotword, correctionRule };

} // namespace tov
