/*
 * Reads an output-token bound out of a service's rejection text and remembers it per endpoint and
 * model. The caller builds a key once, looks up a limit before sending, and after a rejection
 * passes the text through parseLimit and records the result under the same key. Parsing keeps no
 * state; the map is the shared state, and both lookup and update take the mutex.
 */
#include "TovProviders/Chat/LLMOutputLimitMemory.h"

#include "TovCore/Support/Text.h"

#include <QRegularExpression>

#include <algorithm>

namespace tov {

namespace {

// Smaller numbers are skipped, so the 1 in "[1, 8192]" is not taken for the bound; 256 itself
// passes.
constexpr std::int64_t smallestLimit = 256;
// How far after a bound phrase its number may stand ("must be less than or equal to 8192",
// "range of max_tokens is [1, 8192]").
constexpr qsizetype boundReach = 48;

// The stretch of text a bound phrase governs: up to the end of its clause and at most
// boundReach characters, so that an id or a date elsewhere in the body is never read as
// the bound.
QStringView clauseAfter(QStringView text, qsizetype from) {
  QStringView rest = text.sliced(from).first(std::min(boundReach, text.size() - from));
  // A full stop ends the clause only before white space or at the end of the text, so the point in
  // "1.5" does not cut it.
  static const QRegularExpression clauseEnd =
      text::regex(QStringLiteral("[。；;\\n]|\\.(\\s|\\z)"));
  const QRegularExpressionMatch end = clauseEnd.match(rest);
  return end.hasMatch() ? rest.first(end.capturedStart()) : rest;
}

} // namespace

LLMOutputLimitMemory& LLMOutputLimitMemory::shared() {
  static LLMOutputLimitMemory memory;
  return memory;
}

QString LLMOutputLimitMemory::key(const QUrl& endpoint, const QString& model) {
  QString endpointText = text::trimmed(endpoint.toString()).toLower();
  while (endpointText.endsWith(u'/'))
    endpointText.chop(1);
  // The line break keeps endpoint and model apart, so text cannot shift from one to the other and
  // give the same key.
  return endpointText + u'\n' + text::trimmed(model).toLower();
}

std::optional<std::int64_t> LLMOutputLimitMemory::parseLimit(const QString& errorText,
                                                             std::optional<std::int64_t> sentLimit) {
  const QString lowered = errorText.toLower();
  // One such word rejects the whole text, even if it names max_tokens too: the number could be the
  // prompt's bound.
  if (text::containsAny(lowered, {"context", "input", "上下文", "输入"}))
    return std::nullopt;
  if (!text::containsAny(lowered, {"max_tokens", "max_completion_tokens", "max tokens", "output token",
                             "最大输出"}))
    return std::nullopt;
  static const QStringList boundWords{QStringLiteral("range"),    QStringLiteral("less than"),
                                      QStringLiteral("exceed"),   QStringLiteral("must be"),
                                      QStringLiteral("at most"),  QStringLiteral("<="),
                                      QStringLiteral("不能超过"), QStringLiteral("超过"),
                                      QStringLiteral("范围")};
  static const QRegularExpression thousands = text::regex(QStringLiteral("(\\d),(\\d{3})"));
  static const QRegularExpression digits = text::regex(QStringLiteral("\\d+"));
  const QString plain = QString(lowered).replace(thousands, QStringLiteral("\\1\\2"));

  std::optional<std::int64_t> best;
  bool boundNamed = false;
  for (const QString& word : boundWords) {
    for (qsizetype at = plain.indexOf(word); at >= 0; at = plain.indexOf(word, at + 1)) {
      boundNamed = true;
      const QStringView clause = clauseAfter(plain, at + word.size());
      for (auto it = digits.globalMatch(clause); it.hasNext();) {
        bool ok = false;
        const std::int64_t number = it.next().capturedView().toLongLong(&ok);
        // A number that overflows is skipped, as is one not below the sent limit, which is often
        // just the request's own value quoted back. With 32000 sent, "must be at most 8192, got
        // 32000" leaves 8192.
        if (!ok || number < smallestLimit || (sentLimit && number >= *sentLimit))
          continue;
        // The largest survivor wins, so the upper end of a range is taken. Clauses of several
        // bound words may overlap; reading a number twice changes nothing.
        best = std::max(best.value_or(number), number);
      }
    }
  }
  return boundNamed ? best : std::nullopt;
}

std::optional<std::int64_t> LLMOutputLimitMemory::limit(const QString& key) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_limits.constFind(key);
  if (found == m_limits.cend())
    return std::nullopt;
  return *found;
}

void LLMOutputLimitMemory::record(std::int64_t limit, const QString& key) {
  if (limit <= 0)
    return;
  std::lock_guard lock(m_mutex);
  auto found = m_limits.find(key);
  if (found == m_limits.end())
    m_limits.insert(key, limit);
  else
    *found = std::min(*found, limit);
}

} // namespace tov
