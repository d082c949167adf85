/*
 * Takes a child's standard output in through readOn(), which adds the same bytes to m_said, which
 * a test can empty, and to m_everything, which keeps them all. The waits call it in a loop through
 * waitUntil() and then look at what has gathered. hasSaid(), wrote() and said() read nothing
 * themselves, so they know only what an earlier call took in.
 */
#include "support/TalkingProcess.h"

#include <QDeadlineTimer>
#include <QList>

#include <gtest/gtest.h>

#include <signal.h>

namespace tov::test {

TalkingProcess::TalkingProcess(QByteArray prefix) : m_prefix(std::move(prefix)) {
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

TalkingProcess::~TalkingProcess() {
  if (m_process.state() != QProcess::NotRunning) {
    m_process.kill();
    m_process.waitForFinished();
  }
}

void TalkingProcess::readOn(std::chrono::milliseconds wait) {
  // An ended child is not waited for, but what it left behind is still read below.
  if (m_process.state() != QProcess::NotRunning)
    (void)m_process.waitForReadyRead(static_cast<int>(wait.count()));
  const QByteArray more = m_process.readAllStandardOutput();
  m_said += more;
  m_everything += more;
}

bool TalkingProcess::hasSaid(const QString& line) const {
  // The newline belongs to the search, so a line still arriving, or a longer one, does not count:
  // "ready" is not found in "ready2\n".
  return m_said.contains(m_prefix + line.toUtf8() + '\n');
}

bool TalkingProcess::wrote(const QString& text) const {
  return m_everything.contains(text.toUtf8());
}

void TalkingProcess::waitUntil(const std::function<bool()>& said, std::chrono::milliseconds patience) {
  const QDeadlineTimer deadline(patience);
  readOn(std::chrono::milliseconds(0));
  while (!said() && m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
    readOn(std::chrono::milliseconds(100));
  // Takes in what was written just before the child ended or the time ran out.
  readOn(std::chrono::milliseconds(0));
}

bool TalkingProcess::waitFor(const QString& line, std::chrono::milliseconds patience) {
  waitUntil([&] { return hasSaid(line); }, patience);
  return hasSaid(line);
}

std::optional<QString> TalkingProcess::lastValue(const QString& key) const {
  // The space keeps a key from matching a longer one: "port" passes over "portal 3".
  const QByteArray start = m_prefix + key.toUtf8() + ' ';
  std::optional<QString> value;
  // Only whole lines: the last one may still be on its way.
  const QList<QByteArray> lines = m_said.left(m_said.lastIndexOf('\n') + 1).split('\n');
  for (const QByteArray& line : lines)
    if (line.startsWith(start))
      value = QString::fromUtf8(line.mid(start.size()));
  return value;
}

std::optional<QString> TalkingProcess::valueOf(const QString& key, std::chrono::milliseconds patience) {
  waitUntil([&] { return lastValue(key).has_value(); }, patience);
  return lastValue(key);
}

void TalkingProcess::forgetWhatWasSaid() {
  // Output already waiting is read first, or it would turn up after the clearing and pass for new.
  readOn(std::chrono::milliseconds(0));
  m_said.clear();
}

void TalkingProcess::signal(int number) {
  ASSERT_EQ(::kill(static_cast<pid_t>(m_process.processId()), number), 0);
}

bool TalkingProcess::waitForEnd(std::chrono::milliseconds patience) {
  const bool ended = m_process.state() == QProcess::NotRunning ||
                     m_process.waitForFinished(static_cast<int>(patience.count()));
  readOn(std::chrono::milliseconds(0));
  return ended;
}

std::string TalkingProcess::said() const {
  QByteArray told = m_everything;
  if (m_process.state() == QProcess::NotRunning)
    told += m_process.exitStatus() == QProcess::CrashExit
                ? QByteArray("(ended by a signal)")
                : "(exit code " + QByteArray::number(m_process.exitCode()) + ')';
  return told.toStdString();
}

} // namespace tov::test
