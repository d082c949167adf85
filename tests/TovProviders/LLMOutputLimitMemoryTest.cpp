/*
 * Checks a store of output limits, which keeps the smallest one recorded under each endpoint and
 * model, and the parser that reads such a limit out of a rejection message. Limits go in through
 * record and come back from limit, or nullopt when the key holds none. parseLimit is called
 * without an instance and only returns what it finds.
 */
#include "TovProviders/Chat/LLMOutputLimitMemory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tov {
namespace {

TEST(LLMOutputLimitMemory, OneKeyForOneEndpointAndModelHoweverWritten) {
  const QString key = LLMOutputLimitMemory::key(QUrl(QStringLiteral("https://api.example.com/v1/chat/completions")),
                                                QStringLiteral("Model-X"));
  // The host's case, a trailing slash, and the model's case and outer blanks must not split one
  // service into two entries.
  EXPECT_EQ(LLMOutputLimitMemory::key(QUrl(QStringLiteral("https://API.Example.com/v1/chat/completions/")),
                                      QStringLiteral(" model-x")),
            key);
  EXPECT_EQ(key, QStringLiteral("https://api.example.com/v1/chat/completions\nmodel-x"));
}

TEST(LLMOutputLimitMemory, EntriesOnlyDecrease) {
  LLMOutputLimitMemory memory;
  const QString key = QStringLiteral("e\nm");
  memory.record(0, key);
  memory.record(-5, key);
  EXPECT_EQ(memory.limit(key), std::nullopt);
  memory.record(8192, key);
  memory.record(16384, key);
  EXPECT_EQ(memory.limit(key), 8192);
  memory.record(4096, key);
  // -1 is below 4096, so a plain minimum would store it; values that are not positive have to be
  // dropped before comparing.
  memory.record(-1, key);
  EXPECT_EQ(memory.limit(key), 4096);
  EXPECT_EQ(memory.limit(QStringLiteral("other\nm")), std::nullopt);
}

// Records from many threads at once leave the smallest.
TEST(LLMOutputLimitMemory, ConcurrentRecordsKeepTheSmallest) {
  LLMOutputLimitMemory memory;
  const QString key = QStringLiteral("e\nm");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&memory, &key, t] {
      // t * 500 + i takes each value from 0 to 3999 once, and 7919 shares no factor with 4000, so
      // the threads together record 1000 to 4999 once each in scrambled order. The smallest comes
      // from t = 0, i = 0.
      for (int i = 0; i < 500; ++i)
        memory.record(1000 + ((t * 500 + i) * 7919) % 4000, key);
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(memory.limit(key), 1000);
}

TEST(LLMOutputLimitMemory, ReadsTheBoundTheRejectionTiesToTheLimit) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::int64_t> sent;
    std::optional<std::int64_t> expected;
  };
  // With 16384 sent, a bound of 8192 is lower and is returned; with 8000 sent the same text gives
  // nullopt. With no sent limit to compare against, [512, 65536] gives its larger end.
  const Case cases[] = {
      {"less than or equal", "max_tokens must be less than or equal to 8192", 16384, 8192},
      {"valid range", "Invalid max_tokens: the valid range of max_tokens is [1, 8192]", 32768, 8192},
      {"thousands separator", "max_tokens must be at most 8,192", 16384, 8192},
      {"Chinese", "最大输出 token 不能超过 4096。", 8192, 4096},
      {"context length", "max_tokens 8192 exceeds maximum context length of 131072 tokens", 16384, {}},
      {"input", "max_tokens must be less than 8192 for this input", 16384, {}},
      {"bound not below the sent limit", "max_tokens must be less than or equal to 8192", 8000, {}},
      {"every number below 256", "max_tokens must be at most 200", 16384, {}},
      {"no bound word", "max_tokens is 8192", 16384, {}},
      {"no limit parameter", "value must be less than 8192", 16384, {}},
      {"no sent limit takes the largest", "max_tokens must be in range [512, 65536]", {}, 65536},
      {"a date elsewhere is not the bound",
       "max_tokens must be less than or equal to 1024. Request 2024-06-01 id 20240601", 4096, 1024},
      {"a request id after the clause",
       "Error: max_tokens exceeds the limit of 8192; request_id=12000", 16384, 8192},
      {"digits beyond 64 bits are skipped",
       "max_tokens must be at most 8192 99999999999999999999999", {}, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LLMOutputLimitMemory::parseLimit(QString::fromUtf8(c.text), c.sent), c.expected);
  }
}

} // namespace
} // namespace tov
