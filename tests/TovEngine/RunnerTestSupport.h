#pragma once

// The notes runner against its real parts: a database file, the chat-completion client and
// the loopback HTTP server standing in for the model service.

#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Notes/BriefingEngine.h"
#include "TovCore/Notes/BriefingPrompts.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/BriefingRunner.h"
#include "TovProviders/Chat/LLMOutputLimitMemory.h"
#include "TovProviders/Chat/OpenAIChatLLMProvider.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovStore/Records/BriefingJobRecord.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovCore/Knowledge/VocabularyHint.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/support/AsyncTestSupport.h"
#include "tests/support/TestHttpServer.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace tov::test {

using Reply = TestHttpServer::Reply;

// With this output limit the three-topic meeting is planned as three parts.
inline constexpr std::int64_t partCeiling = 2000;

// A finished meeting of nine five-minute transcript segments of 1300 characters, three on
// each of three topics, stored through the chunk queue as transcription stores it.
inline QString storeThreeTopicMeeting(AppDatabase& database) {
  const QString topics[] = {
      QStringLiteral("财务给的上限比研发申请的少，差额主要来自两台服务器。"),
      QStringLiteral("采购分两步走，本季度先买一台，另一台放到下个季度。"),
      QStringLiteral("数据出境要走法务审批，至少需要六周，测试环境迁移要排期。"),
  };
  const StartedMeeting meeting = startMeeting(database, instant());
  for (int i = 0; i < 9; ++i)
    (void)addChunk(database, meeting, i, i * 300.0, 300.0);
  const QList<AudioChunkRecord> claimed = database.claimPendingChunks(9, instant(2700));
  for (const AudioChunkRecord& chunk : claimed) {
    QString text;
    while (text.size() < 1300)
      text += topics[chunk.index / 3];
    text.truncate(1300);
    (void)database.completeChunk(chunk.id,
                                 SegmentDraft{Track::mic, std::nullopt, chunk.startMs,
                                              chunk.endMs, text, text},
                                 instant(2700));
  }
  (void)database.markMeetingFinishing(meeting.id(), instant(2700));
  (void)database.completeFinishedMeetings(instant(2700));
  return meeting.id();
}

// A streamed chat reply in three pieces, with usage, sent after `delay`.
inline Reply streamedReply(const QString& text,
                           std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  const qsizetype third = text.size() / 3;
  return Reply::stream()
      .pause(delay)
      .delta(text.left(third))
      .delta(text.mid(third, third))
      .delta(text.mid(2 * third))
      .finish(QStringLiteral("stop"))
      .usage(100, 50)
      .done();
}

inline QString engineReply(const char* name) {
  return fixtureText(QStringLiteral("briefing-engine/") + QString::fromUtf8(name));
}

// The four answers of the three-topic synthesis job: three parts and the consolidation.
inline QList<Reply> synthesisReplies() {
  return {streamedReply(engineReply("part-1-reply.txt")),
          streamedReply(engineReply("part-2-reply.txt")),
          streamedReply(engineReply("part-3-reply.txt")),
          streamedReply(engineReply("consolidation-reply.txt"))};
}

// The note those answers make, without its header.
inline QString synthesisNoteBody() {
  QString note = fixtureText(QStringLiteral("briefing-engine/synthesis-note.expected.md"));
  note.chop(1);  // the file's final line feed
  return note;
}

inline QString partSystemPrompt() {
  return BriefingPrompts::partSystemPrompt(NoteForm::synthesis, 3, ResolvedOutputLanguage::zhHans);
}

// Whether a request the server received asks for the part that starts at segment `number`.
inline bool asksForPart(const TestHttpServer::Request& request, int number) {
  const json::Json body = request.json();
  const auto& messages = body["messages"];
  return QString::fromStdString(messages.front()["content"].get<std::string>()) ==
             partSystemPrompt() &&
         QString::fromStdString(messages.back()["content"].get<std::string>())
             .contains(QStringLiteral("===SEG %1 (").arg(number));
}

// The chat-completion client of the loopback server, as a configuration resolves to it.
inline std::shared_ptr<LLMProvider> loopbackModel(const QUrl& endpoint,
                                                  const std::shared_ptr<HttpSession>& session,
                                                  LLMOutputLimitMemory& limits) {
  OpenAIChatLLMProvider::Settings settings;
  settings.endpoint = endpoint;
  settings.model = QStringLiteral("test-model");
  settings.capabilities.maxOutputTokens = partCeiling;
  return std::make_shared<OpenAIChatLLMProvider>(settings, session, limits,
                                                 MonotonicClock::steady());
}

// Everything a runner test needs; each test builds its runner with runner().
class RunnerTest : public ::testing::Test {
protected:
  void SetUp() override { m_database = m_folder.open(); }
  void TearDown() override {
    m_runner.reset();
    m_stopReading.cancel();
    if (m_reader)
      processEventsUntil([&] { return m_readerEnded; });
  }

  // The default language model "LLM" (a stand-in row: the runner only reads its id).
  void storeDefaultModel() {
    m_database->write([](Transaction& tx) {
      ProviderConfigRecord row = providerConfigRow(QStringLiteral("LLM"), ProviderKind::llm);
      row.isDefault = true;
      insertRecord(tx, row);
    });
  }

  BriefingRunner::Services services() {
    BriefingRunner::Services s;
    s.database = m_database;
    s.resolve = [this](const QString& configID) -> BriefingRunner::ResolvedModel {
      {
        std::lock_guard lock(m_mutex);
        m_resolvedConfigs << configID;
      }
      if (m_resolveError)
        throw *m_resolveError;
      return {loopbackModel(m_server.url(), m_session, m_limits), QStringLiteral("test-model")};
    };
    s.now = [] { return QDateTime::currentDateTimeUtc(); };
    s.sleep = [this](std::chrono::duration<double> length, CancelToken token) -> QCoro::Task<void> {
      qsizetype waitsSoFar = 0;
      {
        std::lock_guard lock(m_mutex);
        m_waits << length.count();
        waitsSoFar = m_waits.size();
      }
      // The stream keeps only the newest values: a test that reads every wait's text holds
      // the runner until the reader has seen the one it just announced.
      if (m_waitForWaitTexts) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (m_waitTextsRead < waitsSoFar && std::chrono::steady_clock::now() < giveUp) {
          QCoro::Task<void> pause = sleepFor(std::chrono::milliseconds(5), token);
          co_await std::move(pause);
        }
      }
      // Waits are recorded, not slept, unless a test wants to catch one in progress.
      QCoro::Task<void> sleep =
          sleepFor(m_holdWaits ? std::chrono::hours(1) : std::chrono::hours(0), token);
      co_await std::move(sleep);
    };
    s.formatDate = [](const QDateTime&) { return QStringLiteral("2025/03/07 09:05"); };
    s.onAutoNoteCommitted = [this](const QString& meetingID) {
      std::lock_guard lock(m_mutex);
      m_handOffs << meetingID;
    };
    s.vocabulary = [](const QString&) { return std::optional<VocabularyHint>(); };
    return s;
  }

  // The default language-model configuration "LLM", or none while m_noDefault is set.
  std::function<std::optional<QString>()> defaultConfig() {
    return [this]() -> std::optional<QString> {
      if (m_noDefault)
        return std::nullopt;
      return QStringLiteral("LLM");
    };
  }

  BriefingRunner& runner() {
    if (!m_runner) {
      m_runner = makeActor<BriefingRunner>(QStringLiteral("notes-runner"), services());
      m_reader = readProgress(m_runner->progressUpdates());
    }
    return *m_runner;
  }

  // Shuts the runner down, as quitting the application does; blocks until it has ended.
  void shutDownRunner() { m_runner.reset(); }

  // Every value of the progress stream, read on the test thread while it waits.
  QCoro::Task<void> readProgress(std::shared_ptr<BriefingRunner::ProgressStream> stream) {
    try {
      while (true) {
        QCoro::Task<std::optional<std::optional<BriefingProgress>>> next =
            stream->next(m_stopReading);
        std::optional<std::optional<BriefingProgress>> value = co_await std::move(next);
        if (!value)
          break;
        m_progress << *value;
        if (*value && (*value)->stepText.startsWith(QStringLiteral("网络或服务异常")))
          ++m_waitTextsRead;
        if (!*value)
          ++m_endedRuns;
      }
    } catch (const CancelledError&) {
    }
    m_readerEnded = true;
  }

  // Runs the test thread's events until `count` runs have ended (their empty value came).
  void waitForRunsToEnd(int count) {
    processEventsUntil([&] { return m_endedRuns >= count; });
  }

  template <class T>
  T await(QCoro::Task<T> task) {
    return runToEnd(std::move(task));
  }

  [[nodiscard]] std::optional<StoredBriefingJob> latestJob(const QString& meetingID) const {
    return m_database->fetchLatestBriefingJob(meetingID);
  }
  [[nodiscard]] QList<NoteVersionRecord> noteVersions(const QString& meetingID) const {
    return m_database->fetchNoteVersions(meetingID);
  }
  [[nodiscard]] QList<double> waits() {
    std::lock_guard lock(m_mutex);
    return m_waits;
  }
  [[nodiscard]] QStringList handOffs() {
    std::lock_guard lock(m_mutex);
    return m_handOffs;
  }

  DatabaseFolder m_folder;
  std::shared_ptr<AppDatabase> m_database;
  TestHttpServer m_server;
  std::shared_ptr<HttpSession> m_session = std::make_shared<HttpSession>();
  LLMOutputLimitMemory m_limits;
  std::optional<ProviderError> m_resolveError;  // set before the runner is built
  std::atomic<bool> m_holdWaits = false;
  std::atomic<bool> m_noDefault = false;
  std::atomic<bool> m_waitForWaitTexts = false;  // see the sleep service

  std::mutex m_mutex;  // guards the three lists below, written from the runner's thread
  QList<double> m_waits;
  QStringList m_handOffs;
  QStringList m_resolvedConfigs;

  QList<std::optional<BriefingProgress>> m_progress;  // test thread only
  std::atomic<qsizetype> m_waitTextsRead = 0;         // written by the reader
  int m_endedRuns = 0;

private:
  ActorPtr<BriefingRunner> m_runner;
  CancelToken m_stopReading;
  bool m_readerEnded = false;
  std::optional<QCoro::Task<void>> m_reader;
};

} // namespace tov::test
