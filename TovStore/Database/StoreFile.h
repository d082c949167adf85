#pragma once

#include <QString>

#include <cstdint>

namespace tov {

// What a store's file shows of itself before the application opens it, found without
// writing anything into the file. Any thread; blocks on the file's reads.
struct StoreFile {
  enum class Length {
    missing,               // no file: opening makes a new store
    empty,                 // zero bytes
    whole,                 // whole pages, as many as its header counts (when it counts them)
    endsInsidePage,        // its last page is cut short
    fewerPagesThanHeader,  // whole pages, but fewer than its header counts
    notKnown,              // a log beside it may hold pages the file lacks, or the file does
                           // not begin as a store does (SQLite, opening it, says more)
  };
  Length length = Length::missing;
  std::int64_t bytes = 0;
  std::int64_t pageSize = 0;     // from the header; 0 when not read
  std::int64_t headerPages = 0;  // the pages the header counts; 0 when it counts none validly

  // Reads the length and the header of the file at `path`.
  [[nodiscard]] static StoreFile inspect(const QString& path);

  // Takes the locks opening takes (a read, then the writer's) on a connection of its own,
  // waiting half a second at most for either, and lets them go again; writes nothing into the
  // file. Throws DatabaseError: kind busy when another program holds the store, damaged when
  // SQLite finds no store in the file.
  static void tryLocks(const QString& path);
};

} // namespace tov
