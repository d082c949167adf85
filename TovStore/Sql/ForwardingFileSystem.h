#pragma once

// Internal to TovStore: SQLite's default file system, registered under a name of its own,
// whose files pass every call on to the file the default one opened. Hooks, each optional,
// run before a write into, a cut of or a sync of a main database file opened through it
// (never its log, journal or temporary files): SQLITE_OK goes on to the real file, any
// other result code is returned in place of the call. They run on whichever thread SQLite
// calls from, with no lock of this object held.

#include <QByteArray>

#include <functional>
#include <memory>

namespace tov {

class ForwardingFileSystem {
public:
  struct Hooks {
    std::function<int()> beforeWrite;
    std::function<int()> beforeTruncate;
    std::function<int()> beforeSync;
  };
  enum class Registration {
    byName,     // only connections that name it open their files through it
    asDefault,  // also every connection opened while it lives that names none
  };

  // Registers at once; a connection opened through it must be closed before it goes.
  ForwardingFileSystem(QByteArray name, Hooks hooks,
                       Registration registration = Registration::byName);
  // Unregisters; registered as the default, it leaves SQLite's own as the default again.
  ~ForwardingFileSystem();
  ForwardingFileSystem(const ForwardingFileSystem&) = delete;
  ForwardingFileSystem& operator=(const ForwardingFileSystem&) = delete;

  [[nodiscard]] const char* name() const;

private:
  struct State;
  std::unique_ptr<State> m_state;  // where SQLite's registration points: never moves
};

} // namespace tov
