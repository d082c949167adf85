// A program that writes into the store at its second argument as another copy of the
// application would, says so, and waits to be killed (tests send it SIGKILL), leaving what
// such a copy leaves beside the store:
//   log      commits in the store's log (WAL, no checkpoint), "committed" once they are in;
//   journal  a write in rollback-journal mode whose pages spilled into the file before its
//            commit, "spilled" once the file and its hot journal hold them.

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

bool run(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
    return true;
  std::fprintf(stderr, "%s: %s\n", sql.c_str(), message ? message : "?");
  sqlite3_free(message);
  return false;
}

std::string setting(int number, int bytes) {
  return "INSERT INTO appSetting (key, value, updatedAt) VALUES ('child." + std::to_string(number) +
         "', hex(randomblob(" + std::to_string(bytes / 2) + ")), '2025-03-07 09:05:03.250')";
}

long long sizeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return 2;
  const std::string mode = argv[1];
  const std::string path = argv[2];
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
    return 3;
  if (mode == "log") {
    // As the application's writer: WAL, synchronous NORMAL, checkpoints left to a thread
    // of its own (which the kill stops before it copies anything).
    if (!run(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL") ||
        sqlite3_wal_autocheckpoint(db, 0) != SQLITE_OK)
      return 4;
    for (int commit = 0; commit < 3; ++commit)
      if (!run(db, setting(commit, 3000)))
        return 5;
    std::printf("child: committed\n");
  } else if (mode == "journal") {
    const long long before = sizeOf(path);
    // A small page cache spills the write's pages into the file long before its commit.
    if (!run(db, "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 8; BEGIN"))
      return 4;
    for (int row = 0; row < 150; ++row)
      if (!run(db, setting(row, 4000)))
        return 5;
    if (sizeOf(path) <= before || sizeOf(path + "-journal") == 0)
      return 6;
    std::printf("child: spilled\n");
  } else {
    return 2;
  }
  std::fflush(stdout);
  // Until the test's kill: the end of the input never comes.
  int character = 0;
  while ((character = std::getchar()) != EOF) {
  }
  return 0;
}
