#include "TovProviders/Chat/ChatStreamEvent.h"

#include <gtest/gtest.h>

namespace tov {

inline void PrintTo(const ChatStreamEvent& event, std::ostream* out) {
  *out << "event " << static_cast<int>(event.kind) << " \"" << event.text.toStdString() << "\" usage "
       << event.usage.prompt << '/' << event.usage.completion << '/' << event.usage.reasoning << '/'
       << event.usage.total;
}

namespace {

using Events = QList<ChatStreamEvent>;

TEST(ChatStreamEvent, ReadsEachKindOfLine) {
  struct Case {
    const char* name;
    QByteArray line;
    Events expected;
  };
  const Case cases[] = {
      {"done", "data:[DONE]", {ChatStreamEvent::done()}},
      {"done after a blank", "data: [DONE]", {ChatStreamEvent::done()}},
      {"done with leading blanks and CR", "  data: [DONE]\r", {ChatStreamEvent::done()}},
      {"done behind ideographic spaces", "\u3000data: [DONE]\u3000", {ChatStreamEvent::done()}},
      {"lower-case done is JSON that fails", "data: [done]", {}},
      {"event name", "event: message", {}},
      {"comment", ": keep-alive", {}},
      {"empty", "", {}},
      {"data in other case", "DATA: [DONE]", {}},
      {"not JSON", "data: {oops", {}},
      {"a JSON array", "data: [1,2]", {}},
      {"empty content, null finish",
       R"(data: {"choices":[{"delta":{"content":""},"finish_reason":null}]})", {}},
      {"reasoning only",
       R"(data: {"choices":[{"delta":{"reasoning_content":"想"}}]})", {}},
      {"delta, finish and usage in that order",
       R"(data: {"usage":{"prompt_tokens":3,"completion_tokens":2},"choices":[{"finish_reason":"stop","delta":{"content":"好"}}]})",
       {ChatStreamEvent::delta(QStringLiteral("好")), ChatStreamEvent::finish(QStringLiteral("stop")),
        ChatStreamEvent::usageEvent({3, 2, 0, 5})}},
      {"empty finish reason counts", R"(data: {"choices":[{"delta":{},"finish_reason":""}]})",
       {ChatStreamEvent::finish(QString())}},
      {"usage with empty choices", R"(data: {"choices":[],"usage":{"total_tokens":9}})",
       {ChatStreamEvent::usageEvent({0, 0, 0, 9})}},
      {"choices not objects", R"(data: {"choices":[1],"usage":{"prompt_tokens":1}})",
       {ChatStreamEvent::usageEvent({1, 0, 0, 1})}},
      {"null error is ignored",
       R"(data: {"error":null,"choices":[{"delta":{"content":"a"}}]})",
       {ChatStreamEvent::delta(QStringLiteral("a"))}},
      {"error object with message",
       R"(data: {"error":{"message":"boom"},"choices":[{"delta":{"content":"a"}}],"usage":{}})",
       {ChatStreamEvent::error(QStringLiteral("boom"))}},
      {"error object without message", R"(data: {"error":{"code":500}})",
       {ChatStreamEvent::error(QStringLiteral("未知错误"))}},
      {"error string", R"(data: {"error":"overloaded"})",
       {ChatStreamEvent::error(QStringLiteral("overloaded"))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChatStreamEvent::parse(c.line), c.expected);
  }
}

TEST(ChatStreamEvent, ReadsUsageUnderEitherFamilyOfKeys) {
  struct Case {
    const char* name;
    const char* usage;
    LLMUsage expected;
  };
  const Case cases[] = {
      {"input and output", R"({"input_tokens":10,"output_tokens":5})", {10, 5, 0, 15}},
      {"zero total is summed", R"({"prompt_tokens":10,"completion_tokens":5,"total_tokens":0})", {10, 5, 0, 15}},
      {"reported total kept", R"({"prompt_tokens":10,"completion_tokens":5,"total_tokens":40})", {10, 5, 0, 40}},
      {"nested reasoning", R"({"completion_tokens_details":{"reasoning_tokens":7}})", {0, 0, 7, 0}},
      {"output details reasoning", R"({"completion_tokens_details":{},"output_tokens_details":{"reasoning_tokens":4}})", {0, 0, 4, 0}},
      {"top-level reasoning wins", R"({"reasoning_tokens":2,"completion_tokens_details":{"reasoning_tokens":7}})", {0, 0, 2, 0}},
      {"present key decides even when not a number", R"({"prompt_tokens":"12","input_tokens":12})", {0, 0, 0, 0}},
      {"fractions cut toward zero", R"({"prompt_tokens":3.9,"completion_tokens":1})", {3, 1, 0, 4}},
      {"sum held at the 64-bit bound",
       R"({"prompt_tokens":9223372036854775807,"completion_tokens":9223372036854775807})",
       {INT64_MAX, INT64_MAX, 0, INT64_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChatStreamEvent::parseUsage(json::Json::parse(c.usage)), c.expected);
  }
}

TEST(ChatStreamEvent, ReadsAWholeReply) {
  struct Case {
    const char* name;
    QByteArray body;
    ChatCompletionReply expected;
  };
  const Case cases[] = {
      {"content parts",
       R"({"choices":[{"message":{"content":[{"text":"a"},{"type":"image"},{"text":"b"}]},"finish_reason":"length"}],"usage":{"prompt_tokens":2}})",
       {QStringLiteral("ab"), QStringLiteral("length"), {2, 0, 0, 2}}},
      {"no message", R"({"choices":[{"finish_reason":"stop"}]})", {QString(), QStringLiteral("stop"), {}}},
      {"no choices", R"({"id":"x"})", {std::nullopt, std::nullopt, {}}},
      {"empty choices", R"({"choices":[]})", {std::nullopt, std::nullopt, {}}},
      {"not JSON", "<html>", {std::nullopt, std::nullopt, {}}},
      {"numeric content", R"({"choices":[{"message":{"content":5}}]})", {QString(), std::nullopt, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChatStreamEvent::parseCompletion(c.body), c.expected);
  }
}

} // namespace
} // namespace tov
