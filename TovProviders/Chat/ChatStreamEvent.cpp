/*
 * Reads lines of a streamed chat reply into events, and whole non-streamed bodies into a reply
 * record. `parse` trims a line, checks for the data prefix and the end marker, tries
 * scanCommonChunk and falls back to parseFully, which builds the JSON tree. parseFully and
 * parseCompletion share firstChoice and parseUsage, so both kinds of reply treat choices and
 * counts alike. No state is kept between calls. A change to what parseFully emits for a common
 * chunk has to be made in the scan as well, or the result would depend on the path a payload took.
 */
#include "TovProviders/Chat/ChatStreamEvent.h"

#include "TovProviders/Chat/ChatChunkScan.h"

#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Numeric.h"
#include "TovCore/Support/Text.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace tov {

namespace {

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

QByteArrayView trimmedAscii(QByteArrayView bytes, bool (*isTrimmed)(char)) {
  qsizetype begin = 0;
  qsizetype end = bytes.size();
  while (begin < end && isTrimmed(bytes[begin]))
    ++begin;
  while (end > begin && isTrimmed(bytes[end - 1]))
    --end;
  return bytes.sliced(begin, end - begin);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

bool isNonAscii(char c) {
  return static_cast<unsigned char>(c) >= 0x80;
}

// With exceptions switched off, malformed text yields a discarded value, which is not an object,
// so the object checks made by the callers and their helpers catch it.
json::Json parseQuietly(QByteArrayView bytes) {
  return json::Json::parse(std::string_view(bytes.data(), static_cast<size_t>(bytes.size())),
                           nullptr, false);
}

QString toQString(const json::Json& string) {
  return QString::fromStdString(string.get_ref<const std::string&>());
}

// Counts come from the service: integers as they are, fractions cut toward zero, anything
// else 0.
std::int64_t countOf(const json::Json& value) {
  switch (value.type()) {
  case json::Json::value_t::number_integer:
    return value.get<std::int64_t>();
  case json::Json::value_t::number_unsigned: {
    const auto unsignedValue = value.get<std::uint64_t>();
    // Clamps before the cast: 9223372036854775808, one above the signed maximum, becomes
    // 9223372036854775807 instead of a negative number.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return unsignedValue > largest ? std::numeric_limits<std::int64_t>::max()
                                   : static_cast<std::int64_t>(unsignedValue);
  }
  case json::Json::value_t::number_float:
    return numeric::truncatedInt64(value.get<double>());
  default:
    return 0;
  }
}

// Returns null for a non-object as well as for a missing key, so lookups can be chained without a
// type check. A JSON null is present and gives a valid pointer. The pointer leads into `object`
// and must not outlive it.
const json::Json* member(const json::Json& object, const char* key) {
  if (!object.is_object())
    return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The first key of `keys` present in `object` decides.
std::optional<std::int64_t> firstPresentCount(const json::Json& object,
                                              std::initializer_list<const char*> keys) {
  // A present key ends the search even when its value counts 0, so
  // {"prompt_tokens":null,"input_tokens":5} gives 0, not 5.
  for (const char* key : keys)
    if (const json::Json* value = member(object, key))
      return countOf(*value);
  return std::nullopt;
}

const json::Json* firstChoice(const json::Json& object) {
  const json::Json* choices = member(object, "choices");
  if (!choices || !choices->is_array() || choices->empty())
    return nullptr;
  // One element that is not an object rules out the whole array; scanCommonChunk makes the same
  // demand on later choices.
  for (const auto& choice : *choices)
    if (!choice.is_object())
      return nullptr;
  return &choices->front();
}

std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // Only two values of the same sign can overflow, so the sign of `a` tells which bound was
  // passed.
  if (__builtin_add_overflow(a, b, &sum))
    return a > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return sum;
}

} // namespace

LLMUsage ChatStreamEvent::parseUsage(const json::Json& usage) {
  LLMUsage counts;
  counts.prompt = firstPresentCount(usage, {"prompt_tokens", "input_tokens"}).value_or(0);
  counts.completion = firstPresentCount(usage, {"completion_tokens", "output_tokens"}).value_or(0);
  if (const auto top = firstPresentCount(usage, {"reasoning_tokens"})) {
    counts.reasoning = *top;
  } else {
    const json::Json* completionDetails = member(usage, "completion_tokens_details");
    const json::Json* outputDetails = member(usage, "output_tokens_details");
    std::optional<std::int64_t> nested;
    if (completionDetails)
      nested = firstPresentCount(*completionDetails, {"reasoning_tokens"});
    if (!nested && outputDetails)
      nested = firstPresentCount(*outputDetails, {"reasoning_tokens"});
    counts.reasoning = nested.value_or(0);
  }
  // A total that is missing, not a number or not above zero is replaced by the sum: prompt 10 and
  // completion 5 with total 0 give 15. Reasoning tokens are not added.
  const json::Json* total = member(usage, "total_tokens");
  const std::int64_t reported = total && total->is_number() ? countOf(*total) : 0;
  // A sum beyond the 64-bit range is held at its bound rather than wrapping.
  counts.total = reported > 0 ? reported : saturatedSum(counts.prompt, counts.completion);
  return counts;
}

QList<ChatStreamEvent> ChatStreamEvent::parse(QByteArrayView line) {
  QByteArrayView trimmed = trimmedAscii(line, isAsciiSpace);
  // Declared out here because `trimmed` may become a view into it and is read until the function
  // returns.
  QByteArray slowPath;
  if (!trimmed.isEmpty() && (isNonAscii(trimmed.front()) || isNonAscii(trimmed.back()))) {
    // Unicode white space at an end: rare enough to decode for.
    slowPath = text::trimmed(QString::fromUtf8(trimmed)).toUtf8();
    trimmed = slowPath;
  }
  if (!trimmed.startsWith("data:"))
    return {};
  // Blanks after the colon are optional, so "data:[DONE]" and "data: [DONE]" both match. The
  // marker is not valid JSON and has to be caught before the payload is parsed.
  QByteArrayView payload = trimmedAscii(trimmed.sliced(5), isBlank);
  if (payload == "[DONE]")
    return {done()};
  // Most lines carry one small delta; a tree per line would cost far more than the text.
  if (auto events = scanCommonChunk(payload))
    return *std::move(events);
  return parseFully(payload);
}

QList<ChatStreamEvent> ChatStreamEvent::parseFully(QByteArrayView payload) {
  const json::Json object = parseQuietly(payload);
  if (!object.is_object())
    return {};

  // A null error counts as none. Any other value wins over choices and usage, its text taken from
  // "message" or, failing that, from the error itself when it is a string.
  if (const json::Json* error = member(object, "error"); error && !error->is_null()) {
    const json::Json* message = member(*error, "message");
    if (message && message->is_string())
      return {ChatStreamEvent::error(toQString(*message))};
    if (error->is_string())
      return {ChatStreamEvent::error(toQString(*error))};
    return {ChatStreamEvent::error(localized("未知错误"))};
  }

  QList<ChatStreamEvent> events;
  if (const json::Json* choice = firstChoice(object)) {
    const json::Json* deltaObject = member(*choice, "delta");
    const json::Json* content = deltaObject ? member(*deltaObject, "content") : nullptr;
    if (content && content->is_string() && !content->get_ref<const std::string&>().empty())
      events.append(delta(toQString(*content)));
    if (const json::Json* reason = member(*choice, "finish_reason"); reason && reason->is_string())
      events.append(finish(toQString(*reason)));
  }
  // Read outside the choice block, so a chunk with an empty "choices" array still yields its
  // counts.
  if (const json::Json* usage = member(object, "usage"); usage && usage->is_object())
    events.append(usageEvent(parseUsage(*usage)));
  return events;
}

ChatCompletionReply ChatStreamEvent::parseCompletion(QByteArrayView body) {
  const json::Json object = parseQuietly(body);
  ChatCompletionReply reply;
  const json::Json* choice = firstChoice(object);
  if (!choice)
    return reply;
  QString text;
  if (const json::Json* message = member(*choice, "message"); message && message->is_object()) {
    if (const json::Json* content = member(*message, "content")) {
      if (content->is_string()) {
        text = toQString(*content);
      } else if (content->is_array() &&
                 std::all_of(content->begin(), content->end(),
                             [](const json::Json& part) { return part.is_object(); })) {
        // Parts only when every element is one; anything else reads as no text.
        for (const auto& part : *content)
          if (const json::Json* partText = member(part, "text"); partText && partText->is_string())
            text += toQString(*partText);
      }
    }
  }
  // Set even when empty, since a present text tells the caller that a usable choice was found; the
  // early return above leaves it absent, along with the usage.
  reply.text = text;
  if (const json::Json* usage = member(object, "usage"); usage && usage->is_object())
    reply.usage = parseUsage(*usage);
  if (const json::Json* reason = member(*choice, "finish_reason"); reason && reason->is_string())
    reply.finishReason = toQString(*reason);
  return reply;
}

} // namespace tov
