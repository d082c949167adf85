#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

// What a store's file and its log ("-wal") show of themselves before the application opens
// them, found without writing anything into either. Any thread; blocks on the files' reads.
struct StoreFile {
  enum class Length {
    missing,               // no file: opening makes a new store
    empty,                 // zero bytes
    notAStore,             // it does not begin as a store does (header, page size)
    whole,                 // whole pages, as many as its header (or its log) counts
    endsInsidePage,        // its last page is cut short
    fewerPagesThanCounted, // whole pages, fewer than counted, and the log lacks the rest
  };
  // The log beside the file, read frame by frame against its checksums.
  enum class Log {
    none,            // no log, or an empty one
    whole,           // every frame of it reads back (what an earlier log left after it aside)
    headerDamaged,   // its header is cut short, is not a log's, or fails its checksum
    endsInsideFrame, // its last frame is cut short
    frameDamaged,    // a frame of it fails its checksum
  };
  Length length = Length::missing;
  std::int64_t bytes = 0;
  std::int64_t pageSize = 0;      // from the header; 0 when not read
  std::int64_t headerPages = 0;   // the pages the header counts; 0 when it counts none validly
  std::int64_t countedPages = 0;  // the store's pages: as the log's last commit counts them,
                                  // else as the header does
  bool countedByLog = false;
  Log log = Log::none;
  std::int64_t logBytes = 0;
  std::int64_t logPageSize = 0;   // from the log's header; 0 when not read
  std::int64_t logFrames = 0;     // whole frames in the log
  std::int64_t badFrame = 0;      // 1-based: the first frame that does not read back; 0: none
  std::int64_t journalBytes = 0;  // the rollback journal ("-journal") beside it; 0: none

  // Reads the length and the header of the file at `path`, and its log through.
  [[nodiscard]] static StoreFile inspect(const QString& path);

  // What SQLite finds in the store at `path` as it would read it (through its log): a quick
  // check of every page, on a read-only connection of its own that copies nothing of the log
  // back and, without a log, takes no lock and makes no file. None when it finds nothing,
  // else its words. Throws DatabaseError: kind busy when another program holds the store,
  // readOnly when a hot journal would have to be rolled back first, others when it cannot
  // be read.
  [[nodiscard]] static std::optional<QString> contentDamage(const QString& path);

  // Rolls back the hot journal beside the store at `path` (a copy: it writes into it) and
  // leaves its log as it is. Throws DatabaseError: damaged with SQLite's words when the
  // rollback finds the file damaged.
  static void rollBackJournal(const QString& path);

  // Takes the locks opening takes (a read, then the writer's) on a connection of its own,
  // waiting half a second at most for either, and lets them go again, leaving the log as it
  // is. The connection is read-write, so it rolls back a hot journal: only for a store found
  // sound. Throws DatabaseError: kind busy when another program holds the store, damaged
  // when SQLite finds no store in the file.
  static void tryLocks(const QString& path);
};

} // namespace tov
