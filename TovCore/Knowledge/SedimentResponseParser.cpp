#include "TovCore/Knowledge/SedimentResponseParser.h"

#include "TovCore/Knowledge/SedimentNormalizer.h"
#include "TovCore/Support/Text.h"

#include <numeric>
#include <vector>

namespace tov::SedimentResponseParser {

namespace {

// The reply is scanned in user-perceived characters: a brace or quote that carries a
// combining mark is not a brace or quote.
enum class Mark : unsigned char { open, close, quote, backslash, other };

struct Characters {
  std::vector<qsizetype> begin;  // UTF-16 offset of each character, then the text's size
  std::vector<Mark> marks;

  [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(marks.size()); }
  [[nodiscard]] QStringView slice(QStringView text, qsizetype first, qsizetype last) const {
    return text.sliced(begin[first], begin[last + 1] - begin[first]);
  }
};

Characters characters(QStringView text) {
  Characters chars;
  const QList<qsizetype> boundaries = text::graphemeBoundaries(text);
  chars.begin.assign(boundaries.begin(), boundaries.end());
  chars.marks.reserve(chars.begin.size());
  for (std::size_t i = 0; i + 1 < chars.begin.size(); ++i) {
    Mark mark = Mark::other;
    if (chars.begin[i + 1] - chars.begin[i] == 1) {
      switch (text[chars.begin[i]].unicode()) {
      case u'{': mark = Mark::open; break;
      case u'}': mark = Mark::close; break;
      case u'"': mark = Mark::quote; break;
      case u'\\': mark = Mark::backslash; break;
      default: break;
      }
    }
    chars.marks.push_back(mark);
  }
  return chars;
}

// Disjoint sets of opening braces that close together.
class OpenSets {
public:
  explicit OpenSets(qsizetype size) : m_parent(size), m_closedAt(size, -1) {
    std::iota(m_parent.begin(), m_parent.end(), 0);
  }
  qsizetype find(qsizetype at) {
    while (m_parent[at] != at) {
      m_parent[at] = m_parent[m_parent[at]];
      at = m_parent[at];
    }
    return at;
  }
  qsizetype join(qsizetype a, qsizetype b) {
    a = find(a);
    b = find(b);
    if (a != b)
      m_parent[b] = a;
    return a;
  }
  void close(qsizetype set, qsizetype at) { m_closedAt[find(set)] = at; }
  qsizetype closedAt(qsizetype open) { return m_closedAt[find(open)]; }

private:
  std::vector<qsizetype> m_parent;
  std::vector<qsizetype> m_closedAt;
};

// For every "{", the "}" at which a scan started there returns to depth 0, or -1.
//
// A scan from a "{" tracks strings (quote, backslash escape) and brace depth. Scans from
// different starts that reach a character in the same string state go on in lockstep,
// so at most three scans (outside, inside, inside after a backslash) are alive at once;
// each keeps a stack of brace levels, and merging two stacks aligns their tops. This keeps
// a reply full of unclosed braces linear instead of quadratic.
std::vector<qsizetype> closingBraces(const Characters& chars) {
  enum State { outside, inside, escaped, stateCount };
  const qsizetype n = chars.size();
  OpenSets sets(n);
  std::array<std::optional<std::vector<qsizetype>>, stateCount> scans;

  const auto merge = [&](std::vector<qsizetype>& into, std::vector<qsizetype>& other) {
    if (other.size() > into.size())
      std::swap(into, other);
    for (std::size_t t = 1; t <= other.size(); ++t)
      into[into.size() - t] = sets.join(into[into.size() - t], other[other.size() - t]);
  };

  for (qsizetype i = 0; i < n; ++i) {
    const Mark mark = chars.marks[i];
    if (mark == Mark::open && !scans[outside])
      scans[outside].emplace();
    std::array<std::optional<std::vector<qsizetype>>, stateCount> next;
    for (int state = 0; state < stateCount; ++state) {
      if (!scans[state])
        continue;
      std::vector<qsizetype> stack = std::move(*scans[state]);
      State after = inside;
      switch (state) {
      case outside:
        after = mark == Mark::quote ? inside : outside;
        if (mark == Mark::open) {
          stack.push_back(i);
        } else if (mark == Mark::close && !stack.empty()) {
          sets.close(stack.back(), i);
          stack.pop_back();
        }
        break;
      case inside:
        after = mark == Mark::backslash ? escaped : mark == Mark::quote ? outside : inside;
        break;
      case escaped:
        after = inside;
        break;
      }
      // A scan with no open brace left can start afresh later; drop it.
      if (stack.empty())
        continue;
      if (next[after])
        merge(*next[after], stack);
      else
        next[after] = std::move(stack);
    }
    scans = std::move(next);
  }

  std::vector<qsizetype> closing(n, -1);
  for (qsizetype i = 0; i < n; ++i)
    if (chars.marks[i] == Mark::open)
      closing[i] = sets.closedAt(i);
  return closing;
}

// Where a JSON object starting at `from` ends, in UTF-16 units, by strict JSON's own
// string rules; -1 when it never closes. Only there can a prefix from `from` be an object.
qsizetype jsonObjectEnd(QStringView text, qsizetype from) {
  bool inString = false;
  bool isEscaped = false;
  qsizetype depth = 0;
  for (qsizetype i = from; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (inString) {
      if (isEscaped)
        isEscaped = false;
      else if (c == u'\\')
        isEscaped = true;
      else if (c == u'"')
        inString = false;
    } else if (c == u'"') {
      inString = true;
    } else if (c == u'{') {
      ++depth;
    } else if (c == u'}' && --depth == 0) {
      return i;
    }
  }
  return -1;
}

} // namespace

QString withoutReasoning(QStringView reply) {
  static const QString opening = QStringLiteral("<think>");
  static const QString closing = QStringLiteral("</think>");
  QString kept;
  qsizetype from = 0;
  for (;;) {
    const qsizetype open = reply.indexOf(opening, from, Qt::CaseInsensitive);
    if (open < 0)
      break;
    kept += reply.sliced(from, open - from);
    const qsizetype close = reply.indexOf(closing, open + opening.size(), Qt::CaseInsensitive);
    // A block left open runs to the end: a reply cut off while reasoning has no answer,
    // and an example object inside the reasoning must not be taken for one.
    if (close < 0)
      return kept;
    from = close + closing.size();
  }
  kept += reply.sliced(from);
  return kept;
}

std::optional<json::Json> decodeObject(QStringView text) {
  const QByteArray utf8 = text.toUtf8();
  json::Json value = json::Json::parse(utf8.constData(), utf8.constData() + utf8.size(),
                                       nullptr, /*allow_exceptions=*/false);
  if (!value.is_object())
    return std::nullopt;
  for (const char* key : knownKeys)
    if (value.contains(key))
      return value;
  return std::nullopt;
}

std::optional<json::Json> locateObject(QStringView text) {
  const Characters chars = characters(text);
  const qsizetype n = chars.size();
  const std::vector<qsizetype> closing = closingBraces(chars);

  // Balanced candidates, resuming after the closing brace of each rejected one.
  qsizetype lastRejected = -1;
  for (qsizetype s = lastRejected + 1; s < n; ++s) {
    if (chars.marks[s] != Mark::open || closing[s] < 0)
      continue;
    if (auto object = decodeObject(chars.slice(text, s, closing[s])))
      return object;
    lastRejected = closing[s];
    s = lastRejected;
  }

  // Prefixes from the first "{" to some "}", longest first. Strict JSON admits at most
  // one of them: the one ending where the object from the first "{" closes.
  qsizetype first = 0;
  while (first < n && chars.marks[first] != Mark::open)
    ++first;
  if (first == n)
    return std::nullopt;
  const qsizetype end = jsonObjectEnd(text, chars.begin[first]);
  if (end < 0)
    return std::nullopt;
  for (qsizetype k = first + 1; k < n; ++k)
    if (chars.begin[k] == end && chars.marks[k] == Mark::close)
      return decodeObject(chars.slice(text, first, k));
  return std::nullopt;
}

std::optional<SedimentExtraction> parse(QStringView reply) {
  const std::optional<json::Json> object = locateObject(withoutReasoning(reply));
  if (!object)
    return std::nullopt;
  return SedimentNormalizer::normalize(*object);
}

} // namespace tov::SedimentResponseParser
