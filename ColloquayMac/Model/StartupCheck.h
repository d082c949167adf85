#pragma once

#include "ColloquayMac/Model/StartupError.h"

#include <QString>

#include <exception>
#include <optional>

// The one place that decides, at the start, whether the data folder and the store can be
// used, and says why not as a StartupError, the start-up error the window shows. The claim
// of the one running copy asks it when its lock cannot be taken (SingleInstance); the
// environment's building asks it before it opens the store and explains with it whatever
// failed (AppEnvironment::make). Nothing here writes into a store it finds unusable: a
// damaged one is copied and left as it is. Synchronous; blocks on the file system; any
// thread.
namespace tov::StartupCheck {

// The data folder: "Colloquay" in $XDG_DATA_HOME, or in $HOME/.local/share; empty when
// neither variable is set (there is then no home to keep data in).
[[nodiscard]] QString dataFolder();

// Makes the data folder (private to the user; folders above it as the user's own are made)
// when it is missing. Throws StartupError: noDataHome for an empty path, dataFolderNotMade.
void makeDataFolder(const QString& folder);

// Removes the private folders of store checks (checkStore) that a start ended before it
// finished left in `dataFolder`, each with a copy of the store; errors are ignored. At
// start, before the store is checked.
void removeStaleChecks(const QString& dataFolder);

// Why nothing can be written into the existing `folder` (read-only, full, no permission),
// found by writing a page into a file of its own there, which it removes; none when that
// works.
[[nodiscard]] std::optional<StartupError> writeProblem(const QString& folder);

// Why the lock file `lockFile` in `folder` cannot be made: writeProblem(), or, when the
// folder takes a write, that the file itself cannot be made.
[[nodiscard]] StartupError lockProblem(const QString& folder, const QString& lockFile);

// The store at `storePath` before anything opens it for writing: a look at its file and its
// log, a quick check of what SQLite reads from them (a journal beside them rolled back on a
// copy), and, once they are found sound, a try of its locks that waits for none. Throws
// StartupError when it cannot be written, is damaged (its length, a log that does not read
// back whole, SQLite's check; or, with meetings' folders in `dataFolder`, empty), or another
// program holds it. A missing store passes: opening makes it. Writes nothing into the
// store or its log.
void checkStore(const QString& storePath, const QString& dataFolder);

// A failure of the start-up in words: a StartupError as it is; a store's failure as what it
// says of the store or, when the folder is to blame, of the folder (SQLite's words as the
// detail; a damaged store copied); anything else as an error of the start-up.
[[nodiscard]] StartupError explain(const std::exception& error, const QString& storePath,
                                   const QString& dataFolder);

// Which part of a damaged store showed the damage.
enum class DamagedPart {
  store,  // the file, or what SQLite read from it and its log
  log,    // its log, which does not read back whole
};

// A store found damaged: it is copied into "damaged" in `dataFolder` with its log and its
// journal (once per damaged file) and left as it is; the error says which file, that
// nothing more is written into it and where the copy is (and, for a damaged log, where its
// copy is). `finding` is the detail: SQLite's words, or what showed it.
[[nodiscard]] StartupError damagedStore(const QString& storePath, const QString& dataFolder,
                                        const QString& finding,
                                        DamagedPart part = DamagedPart::store);

} // namespace tov::StartupCheck
