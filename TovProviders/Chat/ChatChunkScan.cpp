/*
 * Turns one streamed JSON payload into events by walking its bytes once, without building a tree.
 * scanCommonChunk drives a Scanner through nested `members` calls: the top object, the first
 * choice, then its delta, with values of no interest checked and skipped. The scanner only moves
 * forward and a failed helper may leave it in the middle of a value, so a failed read has to end
 * the whole scan. The answer is then nullopt and the caller turns to the tree parser; accepting
 * anything that parser reads differently would change the reply.
 */
#include "TovProviders/Chat/ChatChunkScan.h"

#include "TovProviders/Chat/ChatStreamEvent.h"

#include <QByteArray>
#include <QString>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <locale.h>

namespace tov {

namespace {

// A strict reader over one payload: every helper returns false at the first byte it does not
// accept, and the caller then leaves the payload to the full parser.
class Scanner {
public:
  // Keeps bare pointers into `bytes`, so the payload must outlive the scanner and any key view it
  // hands out.
  explicit Scanner(QByteArrayView bytes) : m_at(bytes.data()), m_end(bytes.data() + bytes.size()) {}

  void skipSpace() {
    while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
      ++m_at;
  }

  [[nodiscard]] bool atEnd() const { return m_at == m_end; }

  // On a mismatch only white space has been consumed, which is why optional tokens such as ',' or
  // an immediate '}' can be tried with it.
  [[nodiscard]] bool take(char c) {
    skipSpace();
    if (m_at == m_end || *m_at != c)
      return false;
    ++m_at;
    return true;
  }

  // A key of plain printable ASCII, read in place; any other key ends the scan, since an
  // escaped one could spell a key that matters.
  [[nodiscard]] bool plainKey(QByteArrayView& key) {
    if (!take('"'))
      return false;
    const char* start = m_at;
    while (m_at < m_end && *m_at != '"') {
      const auto c = static_cast<unsigned char>(*m_at);
      if (c < 0x20 || c >= 0x80 || c == '\\')
        return false;
      ++m_at;
    }
    if (m_at == m_end)
      return false;
    key = QByteArrayView(start, m_at - start);
    ++m_at;
    return true;
  }

  [[nodiscard]] bool peek(char c) {
    skipSpace();
    return m_at < m_end && *m_at == c;
  }

  // A string value, unescaped into `out` as UTF-8 (when given).
  [[nodiscard]] bool string(QByteArray* out) {
    if (!take('"'))
      return false;
    // Each pass copies a run of plain ASCII in one go, then handles the single byte that stopped
    // it: closing quote, control byte, multi-byte character or escape. For a\nb the passes append
    // "a", a line feed and "b".
    for (;;) {
      const char* run = m_at;
      while (m_at < m_end && *m_at != '"' && *m_at != '\\' && static_cast<unsigned char>(*m_at) >= 0x20 &&
             static_cast<unsigned char>(*m_at) < 0x80)
        ++m_at;
      if (out)
        out->append(run, m_at - run);
      if (m_at == m_end)
        return false;
      const auto c = static_cast<unsigned char>(*m_at);
      if (c == '"') {
        ++m_at;
        return true;
      }
      if (c < 0x20)
        return false;
      if (c >= 0x80) {
        if (!utf8Sequence(out))
          return false;
        continue;
      }
      if (!escape(out))
        return false;
    }
  }

  // Any value, checked and passed over. Nesting is bounded; deeper values are left to the
  // full parser.
  [[nodiscard]] bool skipValue(int depth = 0) {
    skipSpace();
    // Depth starts at 0 and grows by one per container, so values at depth 0 to 16 are read and
    // one at 17 ends the scan; this also bounds the recursion on the stack.
    if (m_at == m_end || depth > 16)
      return false;
    switch (*m_at) {
    case '"':
      return string(nullptr);
    case '{': {
      ++m_at;
      if (take('}'))
        return true;
      // A comma must be followed by another member, so a trailing one as in {"a":1,} fails at the
      // next string. Keys may hold escapes here because nothing compares them.
      do {
        if (!string(nullptr) || !take(':') || !skipValue(depth + 1))
          return false;
      } while (take(','));
      return take('}');
    }
    case '[': {
      ++m_at;
      if (take(']'))
        return true;
      do {
        if (!skipValue(depth + 1))
          return false;
      } while (take(','));
      return take(']');
    }
    case 't':
      return word("true");
    case 'f':
      return word("false");
    case 'n':
      return word("null");
    default:
      return number();
    }
  }

  [[nodiscard]] bool null() {
    skipSpace();
    return word("null");
  }

private:
  bool word(const char* literal) {
    for (; *literal; ++literal, ++m_at)
      if (m_at == m_end || *m_at != *literal)
        return false;
    return true;
  }

  bool digits() {
    const char* start = m_at;
    while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
      ++m_at;
    return m_at > start;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, within the range of a double: the full
  // parse refuses a number such as 1e999, so the scan must too.
  bool number() {
    const char* start = m_at;
    if (!numberSyntax())
      return false;
    // Without an exponent, fewer than 300 characters cannot leave the range.
    const QByteArrayView token(start, m_at);
    // 299 nines stay below 1e299, while a double reaches about 1.8e308, so such tokens skip the
    // copy and conversion below. An exponent breaks that bound: five characters are enough for
    // 1e999.
    if (token.size() < 300 && !token.contains('e') && !token.contains('E'))
      return true;
    static const locale_t cNumbers = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    // The copy supplies the terminating zero strtod_l needs, and the C locale keeps '.' as the
    // decimal point whatever the process locale is. 1e999 converts to infinity and is refused;
    // 1e-999 underflows to a finite value and passes.
    return std::isfinite(::strtod_l(token.toByteArray().constData(), nullptr, cNumbers));
  }

  bool numberSyntax() {
    if (m_at < m_end && *m_at == '-')
      ++m_at;
    // A leading zero ends the integer part, so 01 stops after the 0 and the caller then fails on
    // the 1.
    if (m_at < m_end && *m_at == '0')
      ++m_at;
    else if (m_at == m_end || *m_at < '1' || *m_at > '9' || !digits())
      return false;
    if (m_at < m_end && *m_at == '.') {
      ++m_at;
      if (!digits())
        return false;
    }
    if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
      ++m_at;
      if (m_at < m_end && (*m_at == '+' || *m_at == '-'))
        ++m_at;
      if (!digits())
        return false;
    }
    return true;
  }

  // One well-formed UTF-8 sequence (no overlong forms, no surrogates, at most U+10FFFF).
  bool utf8Sequence(QByteArray* out) {
    const auto lead = static_cast<unsigned char>(*m_at);
    int length = 0;
    // These bounds apply to the second byte alone, and some leads narrow them: after E0 it starts
    // at A0, so the overlong E0 80 80 fails; after ED it ends at 9F, so ED A0 80, which would be
    // the surrogate U+D800, fails.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0)
        low = 0xA0;
      if (lead == 0xED)
        high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0)
        low = 0x90;
      if (lead == 0xF4)
        high = 0x8F;
    } else {
      return false;
    }
    if (m_end - m_at < length)
      return false;
    for (int i = 1; i < length; ++i) {
      const auto c = static_cast<unsigned char>(m_at[i]);
      if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
        return false;
    }
    if (out)
      out->append(m_at, length);
    m_at += length;
    return true;
  }

  bool hex4(std::uint32_t& value) {
    if (m_end - m_at < 4)
      return false;
    value = 0;
    for (int i = 0; i < 4; ++i, ++m_at) {
      const char c = *m_at;
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // At a backslash: one escape, \uXXXX with surrogate pairs joined; a lone surrogate fails.
  bool escape(QByteArray* out) {
    ++m_at;
    if (m_at == m_end)
      return false;
    const char kind = *m_at++;
    char simple = 0;
    switch (kind) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: return false;
    }
    if (simple) {
      if (out)
        out->append(simple);
      return true;
    }
    std::uint32_t code = 0;
    if (!hex4(code))
      return false;
    if (code >= 0xDC00 && code <= 0xDFFF)
      return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
        return false;
      m_at += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
        return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out)
      appendUtf8(*out, code);
    return true;
  }

  static void appendUtf8(QByteArray& out, std::uint32_t code) {
    if (code < 0x80) {
      out.append(static_cast<char>(code));
    } else if (code < 0x800) {
      out.append(static_cast<char>(0xC0 | (code >> 6)));
      out.append(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.append(static_cast<char>(0xE0 | (code >> 12)));
      out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.append(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.append(static_cast<char>(0xF0 | (code >> 18)));
      out.append(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.append(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  const char* m_at;
  const char* m_end;
};

// Reads the members of an object, handing each key to `onMember`, which must consume the
// value.
template <typename OnMember>
bool members(Scanner& scanner, OnMember onMember) {
  if (!scanner.take('{'))
    return false;
  if (scanner.take('}'))
    return true;
  do {
    QByteArrayView key;
    if (!scanner.plainKey(key) || !scanner.take(':') || !onMember(key))
      return false;
  } while (scanner.take(','));
  return scanner.take('}');
}

struct Choice {
  std::optional<QByteArray> content;
  std::optional<QByteArray> finishReason;
};

// A member that may be a string or null; a second one of the same key is left to the full
// parser, where the last wins.
bool stringOrNullOnce(Scanner& scanner, std::optional<QByteArray>& value, bool& seen) {
  if (seen)
    return false;
  seen = true;
  if (!scanner.peek('"'))
    return scanner.null();
  // Read into a local first, because a string that fails halfway may already have appended its
  // first part.
  QByteArray text;
  if (!scanner.string(&text))
    return false;
  value = std::move(text);
  return true;
}

bool readDelta(Scanner& scanner, Choice& choice) {
  bool seenContent = false;
  return members(scanner, [&](QByteArrayView key) {
    if (key != "content")
      return scanner.skipValue();
    return stringOrNullOnce(scanner, choice.content, seenContent);
  });
}

bool readChoice(Scanner& scanner, Choice& choice) {
  bool seenDelta = false;
  bool seenFinish = false;
  return members(scanner, [&](QByteArrayView key) {
    if (key == "delta") {
      if (seenDelta)
        return false;
      seenDelta = true;
      return readDelta(scanner, choice);
    }
    if (key == "finish_reason") {
      return stringOrNullOnce(scanner, choice.finishReason, seenFinish);
    }
    return scanner.skipValue();
  });
}

} // namespace

// The payload {"choices":[{"delta":{"content":"Hi"},"finish_reason":null}]} gives one delta, "Hi".
// An empty list is a full answer too, as for a chunk whose delta holds only a role, and differs
// from nullopt, which asks for the full parse.
std::optional<QList<ChatStreamEvent>> scanCommonChunk(QByteArrayView payload) {
  Scanner scanner(payload);
  Choice choice;
  bool seenChoices = false;
  const bool read = members(scanner, [&](QByteArrayView key) {
    if (key == "choices") {
      if (seenChoices || !scanner.take('['))
        return false;
      seenChoices = true;
      if (!scanner.peek('{') || !readChoice(scanner, choice))
        return false;
      // Later choices are ignored but must still be objects.
      while (scanner.take(','))
        if (!scanner.peek('{') || !scanner.skipValue())
          return false;
      return scanner.take(']');
    }
    // An error or token counts would need events this scan does not build, so a value other than
    // null sends the payload to the full parser.
    if (key == "usage" || key == "error")
      return scanner.null();
    return scanner.skipValue();
  });
  scanner.skipSpace();
  // Without the end check, bytes after the closing brace would pass here although the full parser
  // rejects them.
  if (!read || !seenChoices || !scanner.atEnd())
    return std::nullopt;

  QList<ChatStreamEvent> events;
  // Empty content gives no event, but an empty finish reason does, as in parseFully.
  if (choice.content && !choice.content->isEmpty())
    events.append(ChatStreamEvent::delta(QString::fromUtf8(*choice.content)));
  if (choice.finishReason)
    events.append(ChatStreamEvent::finish(QString::fromUtf8(*choice.finishReason)));
  return events;
}

} // namespace tov
