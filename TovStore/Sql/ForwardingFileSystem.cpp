/*
 * Registers a copy of SQLite's default file system with its opening function replaced. Each file
 * opened through it is a small header with the method table below, and the real file follows in
 * the same block of memory. The methods find the real file through the header and call the same
 * method on it, and those that write, truncate or sync ask the hooks first. SQLite holds pointers
 * into State from registration to unregistration, so State lives on the heap.
 */
#include "TovStore/Sql/ForwardingFileSystem.h"

#include <sqlite3.h>

namespace tov {

struct ForwardingFileSystem::State {
  // Declared before vfs, which is copied from it.
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  sqlite3_vfs vfs = *real;
  QByteArray name;
  Hooks hooks;
  Registration registration = Registration::byName;

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                  int* outFlags);
};

namespace {

using Hooks = ForwardingFileSystem::Hooks;

// The real file's state follows right after.
struct File {
  // Has to come first: SQLite knows the file only as a sqlite3_file*, which is cast back to File.
  sqlite3_file base;
  sqlite3_file* real;
  const Hooks* hooks;  // none: not a main database file
};

sqlite3_file* real(sqlite3_file* file) {
  return reinterpret_cast<File*>(file)->real;
}

// SQLITE_OK when the call may go on to the real file.
int hookResult(sqlite3_file* file, std::function<int()> Hooks::*hook) {
  const Hooks* hooks = reinterpret_cast<File*>(file)->hooks;
  return hooks && hooks->*hook ? (hooks->*hook)() : SQLITE_OK;
}

// Entries follow the member order of sqlite3_io_methods. The version, 3, makes SQLite use the
// shared-memory methods (from 2) and xFetch and xUnfetch (from 3).
constexpr sqlite3_io_methods methods = {
    3,
    [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
    [](sqlite3_file* f, void* data, int n, sqlite3_int64 at) {
      return real(f)->pMethods->xRead(real(f), data, n, at);
    },
    [](sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
      const int hooked = hookResult(f, &Hooks::beforeWrite);
      return hooked != SQLITE_OK ? hooked : real(f)->pMethods->xWrite(real(f), data, n, at);
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
      const int hooked = hookResult(f, &Hooks::beforeTruncate);
      return hooked != SQLITE_OK ? hooked : real(f)->pMethods->xTruncate(real(f), size);
    },
    [](sqlite3_file* f, int flags) {
      const int hooked = hookResult(f, &Hooks::beforeSync);
      return hooked != SQLITE_OK ? hooked : real(f)->pMethods->xSync(real(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) {
      return real(f)->pMethods->xFileSize(real(f), size);
    },
    [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
    [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
    [](sqlite3_file* f, int* reserved) {
      return real(f)->pMethods->xCheckReservedLock(real(f), reserved);
    },
    [](sqlite3_file* f, int op, void* arg) {
      return real(f)->pMethods->xFileControl(real(f), op, arg);
    },
    [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
    [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** mapped) {
      return real(f)->pMethods->xShmMap(real(f), region, size, extend, mapped);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    },
    [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
    [](sqlite3_file* f, int deleteFlag) {
      return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
    },
    [](sqlite3_file* f, sqlite3_int64 at, int n, void** page) {
      return real(f)->pMethods->xFetch(real(f), at, n, page);
    },
    [](sqlite3_file* f, sqlite3_int64 at, void* page) {
      return real(f)->pMethods->xUnfetch(real(f), at, page);
    },
};

} // namespace

int ForwardingFileSystem::State::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file,
                                      int flags, int* outFlags) {
  const auto* state = static_cast<const State*>(vfs->pAppData);
  auto* forwarding = reinterpret_cast<File*>(file);
  forwarding->real = reinterpret_cast<sqlite3_file*>(forwarding + 1);
  // SQLite says in the flags what kind of file it opens; a log comes with SQLITE_OPEN_WAL instead,
  // so its hooks stay null and hookResult() lets every call through.
  forwarding->hooks = (flags & SQLITE_OPEN_MAIN_DB) ? &state->hooks : nullptr;
  // Passes the real file system, not `vfs`, whose pAppData now points to State.
  const int result = state->real->xOpen(state->real, name, forwarding->real, flags, outFlags);
  // SQLite closes a file whose open failed only when it has methods, as the real one does.
  forwarding->base.pMethods = forwarding->real->pMethods ? &methods : nullptr;
  return result;
}

ForwardingFileSystem::ForwardingFileSystem(QByteArray name, Hooks hooks,
                                           Registration registration)
    : m_state(std::make_unique<State>()) {
  m_state->name = std::move(name);
  m_state->hooks = std::move(hooks);
  m_state->registration = registration;
  sqlite3_vfs& vfs = m_state->vfs;
  // SQLite allocates szOsFile bytes for each file, so this must cover both parts: with a File of
  // 24 bytes and a real size of 120 it allocates 144, and open() puts the real file at offset 24.
  vfs.szOsFile = int(sizeof(File)) + m_state->real->szOsFile;
  // SQLite keeps this pointer without copying the text, so the name must not change while
  // registered.
  vfs.zName = m_state->name.constData();
  vfs.pAppData = m_state.get();
  vfs.pNext = nullptr;
  vfs.xOpen = &State::open;
  sqlite3_vfs_register(&vfs, registration == Registration::asDefault ? 1 : 0);
}

ForwardingFileSystem::~ForwardingFileSystem() {
  sqlite3_vfs_unregister(&m_state->vfs);
  // Unregistering the default makes the next file system in SQLite's list the default, which need
  // not be the real one. Registering the real one again only moves it to the front.
  switch (m_state->registration) {
  case Registration::byName:
    break;
  case Registration::asDefault:
    sqlite3_vfs_register(m_state->real, 1);
    break;
  }
}

const char* ForwardingFileSystem::name() const {
  return m_state->name.constData();
}

} // namespace tov
