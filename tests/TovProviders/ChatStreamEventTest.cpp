/*
 * Checks how streamed chat lines and whole chat replies become events, text and token counts.
 * parse takes a raw line and returns a list of events, scanCommonChunk reads common payloads or
 * declines them, and parseFully is the reference that both must agree with. parseUsage and
 * parseCompletion are then tested on their own, for token counts and for replies that arrive in
 * one piece. Each test is a table of named cases, and SCOPED_TRACE puts the name into a failure
 * message.
 */
#include "TovProviders/Chat/ChatStreamEvent.h"

#include "TovProviders/Chat/ChatChunkScan.h"

#include <gtest/gtest.h>

namespace tov {

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ChatStreamEvent; inside the unnamed namespace below it would not be found, and failures would
// print a generic dump.
inline void PrintTo(const ChatStreamEvent& event, std::ostream* out) {
  *out << "event " << static_cast<int>(event.kind) << " \"" << event.text.toStdString() << "\" usage "
       << event.usage.prompt << '/' << event.usage.completion << '/' << event.usage.reasoning << '/'
       << event.usage.total;
}

namespace {

using Events = QList<ChatStreamEvent>;

// One line can give several events or none. Lines that carry nothing or cannot be read give an
// empty list and no error event.
TEST(ChatStreamEvent, ReadsEachKindOfLine) {
  struct Case {
    const char* name;
    QByteArray line;
    Events expected;
  };
  // Blanks around the line are trimmed, U+3000 included, but the prefix and [DONE] must match in
  // case. Events come out as delta, finish, usage, whatever the order of the JSON keys. Empty
  // content gives no delta, yet an empty finish reason does give a finish event, and a null one
  // does not. A non-null error replaces everything else on its line, even a delta beside it. A
  // missing total is the sum of prompt and completion, as in 3 + 2 = 5.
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
    // Compares whole lists, so an extra, missing or misplaced event fails the case.
    EXPECT_EQ(ChatStreamEvent::parse(c.line), c.expected);
  }
}

// The chunk scanner must either step aside or give exactly what the JSON tree gives; it must
// also take the usual chunk lines, or the stream pays a tree per line again.
TEST(ChatStreamEvent, ChunkScanAgreesWithTheFullParse) {
  struct Case {
    const char* name;
    // The JSON without its "data:" prefix, which the loop adds for parse. Cases that need real
    // control characters or broken UTF-8 bytes use ordinary literals; in the raw literals a
    // backslash escape stays text for the JSON reader to decode.
    QByteArray payload;
    // False means the scanner must decline, not that the payload is bad JSON: a usage object or an
    // error object is valid and still left to the full parse.
    bool scanned;
  };
  // The scanner skips keys it does not need, whatever the kind of value, but still has to notice
  // errors inside them: a leading zero or a bare minus in n makes it decline. It also declines a
  // repeated content or choices key, an escaped key name, a lone surrogate, deep nesting and
  // anything after the closing brace. Numbers too large for a double are declined, 1e999 as well
  // as 400 digits, while 1e-999, too small for one, is accepted.
  const Case cases[] = {
      {"usual chunk",
       R"({"id":"c1","object":"chat.completion.chunk","created":1765000000,"model":"m","choices":[{"index":0,"delta":{"content":"Hi"},"logprobs":null,"finish_reason":null}]})",
       true},
      {"spaces and line breaks between tokens",
       " {\t\"choices\" :\r\n[ { \"delta\" : { \"content\" : \"a b\" } , \"finish_reason\" : null } ] } ", true},
      {"simple escapes", R"({"choices":[{"delta":{"content":"\"\\\/\b\f\n\r\t"}}]})", true},
      {"BMP escape", R"({"choices":[{"delta":{"content":"\u4f60\u597D"}}]})", true},
      {"surrogate pair", R"({"choices":[{"delta":{"content":"\ud83d\ude00!"}}]})", true},
      {"NUL escape", R"({"choices":[{"delta":{"content":"a\u0000b"}}]})", true},
      {"lone high surrogate", R"({"choices":[{"delta":{"content":"\ud83d"}}]})", false},
      {"lone low surrogate", R"({"choices":[{"delta":{"content":"\ude00"}}]})", false},
      {"high surrogate then letter", R"({"choices":[{"delta":{"content":"\ud83dx"}}]})", false},
      {"bad escape", R"({"choices":[{"delta":{"content":"\x"}}]})", false},
      {"short hex", R"({"choices":[{"delta":{"content":"\u12"}}]})", false},
      {"raw UTF-8", "{\"choices\":[{\"delta\":{\"content\":\"好😀é\"}}]}", true},
      {"invalid UTF-8", "{\"choices\":[{\"delta\":{\"content\":\"\xC3\x28\"}}]}", false},
      {"overlong UTF-8", "{\"choices\":[{\"delta\":{\"content\":\"\xC0\xAF\"}}]}", false},
      {"encoded surrogate", "{\"choices\":[{\"delta\":{\"content\":\"\xED\xA0\x80\"}}]}", false},
      {"raw control character", "{\"choices\":[{\"delta\":{\"content\":\"a\tb\"}}]}", false},
      {"reasoning beside content",
       R"({"choices":[{"delta":{"reasoning_content":"想","content":"答","reasoning":{"a":[1,2]}}}]})", true},
      {"reasoning only", R"({"choices":[{"delta":{"reasoning_content":"想","content":null}}]})", true},
      {"finish reason", R"({"choices":[{"delta":{},"finish_reason":"length"}]})", true},
      {"escaped finish reason", R"({"choices":[{"delta":{"content":"x"},"finish_reason":"st\u006fp"}]})", true},
      {"numeric finish reason", R"({"choices":[{"delta":{},"finish_reason":1}]})", false},
      {"null usage and error", R"({"error":null,"usage":null,"choices":[{"delta":{"content":"a"}}]})", true},
      {"usage object", R"({"choices":[{"delta":{"content":"a"}}],"usage":{"prompt_tokens":3}})", false},
      {"error object", R"({"error":{"message":"boom"},"choices":[{"delta":{"content":"a"}}]})", false},
      {"extra keys of every kind",
       R"({"x":[true,false,null,-0.5e+3,{"y":{}}],"choices":[{"delta":{"content":"a","tool_calls":[]},"extra":1E9},{"index":1}],"z":"\ud83d\ude00"})",
       true},
      {"later choice not an object", R"({"choices":[{"delta":{"content":"a"}},1]})", false},
      {"empty choices", R"({"choices":[]})", false},
      {"no choices", R"({"id":"x"})", false},
      {"numeric content", R"({"choices":[{"delta":{"content":5}}]})", false},
      {"delta not an object", R"({"choices":[{"delta":"a"}]})", false},
      {"duplicate content", R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", false},
      {"duplicate choices", R"({"choices":[{"delta":{"content":"a"}}],"choices":[]})", false},
      {"escaped key", R"({"choices":[{"delta":{"con\u0074ent":"a"}}]})", false},
      {"number beyond a double", R"({"n":1e999,"choices":[{"delta":{"content":"a"}}]})", false},
      {"negative number beyond a double", R"({"n":-1.5E+999,"choices":[{"delta":{"content":"a"}}]})", false},
      {"integer of 400 digits", QByteArray(R"({"n":)") + QByteArray(400, '9') + R"(,"choices":[{"delta":{"content":"a"}}]})", false},
      {"number below the smallest double", R"({"n":1e-999,"choices":[{"delta":{"content":"a"}}]})", true},
      {"leading zero", R"({"n":01,"choices":[{"delta":{"content":"a"}}]})", false},
      {"bare minus", R"({"n":-,"choices":[{"delta":{"content":"a"}}]})", false},
      {"trailing comma", R"({"choices":[{"delta":{"content":"a"}}],})", false},
      {"trailing text", R"({"choices":[{"delta":{"content":"a"}}]}x)", false},
      {"two objects", R"({"choices":[{"delta":{"content":"a"}}]}{})", false},
      {"cut short", R"({"choices":[{"delta":{"content":"a)", false},
      {"deep extra value", R"({"x":[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]],"choices":[{"delta":{"content":"a"}}]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional means the scanner declined; a list, even an empty one, is its answer.
    const std::optional<Events> scanned = scanCommonChunk(c.payload);
    EXPECT_EQ(scanned.has_value(), c.scanned);
    if (scanned) {
      // The reference is the full parse and not a written-out list, so the table needs no expected
      // events.
      EXPECT_EQ(*scanned, ChatStreamEvent::parseFully(c.payload));
    }
    // Runs for declined payloads too: whichever way parse takes, the caller must get the events of
    // the full parse.
    EXPECT_EQ(ChatStreamEvent::parse("data: " + c.payload), ChatStreamEvent::parseFully(c.payload));
  }
}

// Prompt and completion counts may come as prompt_tokens and completion_tokens or as input_tokens
// and output_tokens. Reasoning is taken from the top level first, then from the completion
// details, then from the output details; empty completion details do not end that search.
TEST(ChatStreamEvent, ReadsUsageUnderEitherFamilyOfKeys) {
  struct Case {
    const char* name;
    const char* usage;
    // In order: prompt, completion, reasoning, total.
    LLMUsage expected;
  };
  // A reported total is kept even when it differs from the sum, 40 against 10 + 5, but a zero
  // total is replaced by 15. Reasoning does not enter the sum, so 7 reasoning tokens alone leave
  // the total at 0. A key that is present decides even with an unusable value: the string "12"
  // counts as 0 and input_tokens is not tried. The sum stops at INT64_MAX, because signed overflow
  // would be undefined.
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
    // In order: text, finish reason, usage. Absent text means there was no choice to read; empty
    // text means there was a choice without usable content.
    ChatCompletionReply expected;
  };
  // Content given as a list is joined from the text of its parts, and an object without text, such
  // as the image, is skipped, so a and b give ab. A plain string or null in the list makes the
  // whole list unusable, and the text is empty rather than partial. A body that is not JSON gives
  // the same result as a reply without choices.
  const Case cases[] = {
      {"content parts",
       R"({"choices":[{"message":{"content":[{"text":"a"},{"type":"image"},{"text":"b"}]},"finish_reason":"length"}],"usage":{"prompt_tokens":2}})",
       {QStringLiteral("ab"), QStringLiteral("length"), {2, 0, 0, 2}}},
      {"no message", R"({"choices":[{"finish_reason":"stop"}]})", {QString(), QStringLiteral("stop"), {}}},
      {"no choices", R"({"id":"x"})", {std::nullopt, std::nullopt, {}}},
      {"empty choices", R"({"choices":[]})", {std::nullopt, std::nullopt, {}}},
      {"not JSON", "<html>", {std::nullopt, std::nullopt, {}}},
      {"numeric content", R"({"choices":[{"message":{"content":5}}]})", {QString(), std::nullopt, {}}},
      {"content parts beside a plain string",
       R"({"choices":[{"message":{"content":[{"text":"a"},"b",{"text":"c"}]}}]})", {QString(), std::nullopt, {}}},
      {"content parts beside null", R"({"choices":[{"message":{"content":[null,{"text":"a"}]}}]})",
       {QString(), std::nullopt, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChatStreamEvent::parseCompletion(c.body), c.expected);
  }
}

} // namespace
} // namespace tov
