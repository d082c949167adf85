#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tov::test {

// A child process the test talks with on the way: it says what happens in lines of its
// standard output that start with `prefix` (its standard error goes to the test's), and
// the test waits for those lines. Killed when the object goes while it still runs.
class TalkingProcess {
public:
  explicit TalkingProcess(QByteArray prefix);
  ~TalkingProcess();
  TalkingProcess(const TalkingProcess&) = delete;
  TalkingProcess& operator=(const TalkingProcess&) = delete;

  // To start it, and to write to it.
  [[nodiscard]] QProcess& process() { return m_process; }

  // Whether it has said `line` (after the prefix); waits for it while the process runs, for
  // `patience` at most.
  bool waitFor(const QString& line, std::chrono::milliseconds patience = std::chrono::minutes(1));
  [[nodiscard]] bool hasSaid(const QString& line) const;
  // Whether anything it wrote on its standard output, prefixed or not, holds `text`.
  [[nodiscard]] bool wrote(const QString& text) const;
  // The rest of the last line it said that began with `key` and a space; waits for one as
  // waitFor() does.
  [[nodiscard]] std::optional<QString> valueOf(const QString& key,
                                               std::chrono::milliseconds patience = std::chrono::minutes(1));
  // Forgets what it said so far, so that the next waits look only at what it says from now.
  void forgetWhatWasSaid();
  void signal(int number);
  // Whether it ended within `patience`.
  bool waitForEnd(std::chrono::milliseconds patience = std::chrono::minutes(1));
  // Everything it said, and how it ended once it has: for failure messages.
  [[nodiscard]] std::string said() const;

private:
  // Reads what came meanwhile, waiting up to `wait` for more.
  void readOn(std::chrono::milliseconds wait);
  // Reads on while the process runs, until `said` holds or `patience` has passed.
  void waitUntil(const std::function<bool()>& said, std::chrono::milliseconds patience);
  [[nodiscard]] std::optional<QString> lastValue(const QString& key) const;

  QByteArray m_prefix;
  QProcess m_process;
  QByteArray m_said;   // every line since the last forgetWhatWasSaid()
  QByteArray m_everything;
};

} // namespace tov::test
