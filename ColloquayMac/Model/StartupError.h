#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

// Why the application cannot start, as the start-up error page shows it: description() is
// the Chinese explanation, naming the folder or file and what is wrong with it; detail() is
// what the library or the system said (SQLite's or strerror's words), or the finding that
// showed a store damaged, shown in smaller type below it (empty: none). Made by StartupCheck,
// the one place that decides whether the data folder and the store can be used.
class StartupError : public Error {
public:
  enum class Problem {
    noDataHome,         // neither $XDG_DATA_HOME nor $HOME
    dataFolderNotMade,  // the data folder is missing and cannot be made
    dataFolderUnwritable,
    storeReadOnly,
    storeFull,
    storeDamaged,
    storeInUse,         // another program holds the store: trying again may work
    storeNotMigrated,
    storeUnusable,      // the store cannot be opened, read or written otherwise
    other,              // anything else the start-up ran into
  };

  StartupError(Problem problem, QString explanation, QString detail = {});

  [[nodiscard]] Problem problem() const noexcept { return m_problem; }
  [[nodiscard]] const QString& detail() const noexcept { return m_detail; }
  // Whether trying again in this process can succeed once the user has acted.
  [[nodiscard]] bool canRetry() const noexcept { return m_problem == Problem::storeInUse; }

private:
  Problem m_problem;
  QString m_detail;
};

} // namespace tov
