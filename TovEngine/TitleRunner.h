#pragma once

#include "TovCore/Support/Actor.h"
#include "TovEngine/RunnerServices.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tov {

class AppDatabase;
class MonotonicClock;
struct NoteVersionRecord;

// The answer of a titling run.
class TitleRegenerateResult {
public:
  enum class Kind { renamed, failed, noLLM, busy };

  // The meeting now carries `title`.
  [[nodiscard]] static TitleRegenerateResult renamed(QString title) {
    return {Kind::renamed, std::move(title)};
  }
  // No rename; `text` says why, empty when the meeting was passed over silently.
  [[nodiscard]] static TitleRegenerateResult failed(QString text) {
    return {Kind::failed, std::move(text)};
  }
  [[nodiscard]] static TitleRegenerateResult noLLM() { return {Kind::noLLM, {}}; }
  [[nodiscard]] static TitleRegenerateResult busy() { return {Kind::busy, {}}; }

  [[nodiscard]] Kind kind() const { return m_kind; }
  // The new title of renamed, the reason of failed; empty otherwise.
  [[nodiscard]] const QString& text() const { return m_text; }

  friend bool operator==(const TitleRegenerateResult&, const TitleRegenerateResult&) = default;

private:
  TitleRegenerateResult(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

  Kind m_kind;
  QString m_text;
};

// Gives meetings a short title made from their current note with one model call. Meetings
// are titled side by side; a second request for a meeting being titled is refused as busy.
//
// An actor: the operations may be awaited from any thread running an event loop; they run
// on the runner's thread, and a run awaits the model there while other calls go on. Store
// reads are short blocking calls on that thread. Nothing throws.
class TitleRunner final : public Actor {
public:
  // `sleep` and `vocabulary` are not used: a title is asked once, without the library.
  struct Services : RunnerServices {
    // A title that takes longer is given up, so that a meeting never stays busy for long.
    double timeoutSeconds = 60;
  };

  // Construct, then start(); makeActor() does both.
  explicit TitleRunner(Services services);
  ~TitleRunner() override;

  // With `onlyIfDefaultTitle` only a meeting still carrying its default title, at least a
  // minute long, with a note of some substance is renamed, and never over a title the user
  // set meanwhile.
  QCoro::Task<TitleRegenerateResult> generate(QString meetingID, bool onlyIfDefaultTitle);
  // generate(meetingID, true), the result dropped.
  QCoro::Task<void> autoGenerate(QString meetingID);
  // generate(meetingID, false).
  QCoro::Task<TitleRegenerateResult> regenerate(QString meetingID);
  QCoro::Task<bool> isRunning(QString meetingID);

  // The configuration of the notes job that wrote `note` while it still exists, else the
  // default one. On the calling thread (blocking reads).
  [[nodiscard]] std::optional<QString> providerConfigID(const NoteVersionRecord& note) const;

private:
  // On the runner's thread.
  QCoro::Task<TitleRegenerateResult> run(QString meetingID, bool onlyIfDefaultTitle);
  [[nodiscard]] bool isMeetingAlive(const QString& meetingID) const;

  Services m_services;
  QSet<QString> m_running;  // runner's thread only
};

} // namespace tov
