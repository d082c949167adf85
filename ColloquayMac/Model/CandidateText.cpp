#include "ColloquayMac/Model/CandidateText.h"

#include "TovCore/Knowledge/SedimentPayload.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/DisplayTexts.h"

#include <QCoreApplication>

#include <limits>

namespace tov {
namespace {

QString todoTitle(const TodoCandidate& todo) {
  const QString gap =
      QCoreApplication::translate("Colloquay", "\u3000", "待办候选标题的间隔；英文为普通空格");
  const QString owner = todo.owner.isEmpty() ? localized("负责人 —")
                                             : localized("负责人 %@", todo.owner);
  const QString due = todo.due.isEmpty() ? localized("截止 —") : localized("截止 %@", todo.due);
  return todo.task + gap + owner + QStringLiteral(" · ") + due;
}

} // namespace

// Folds the parts from left to right, each step multiplying by 60: "1：02：03" gives 1, then 62,
// then 3723, so 3723000 ms. Parts are not capped at 59, so "90:00" is 5400 seconds.
std::optional<std::chrono::milliseconds> parseSourceTime(QStringView text) {
  QString cleaned = text::trimmedBlanks(text);
  cleaned.replace(u'：', u':');
  // Empty parts are kept so that "12:" or "1::2" fails below instead of losing a part.
  const QStringList parts = cleaned.split(u':', Qt::KeepEmptyParts);
  if (parts.size() != 2 && parts.size() != 3)
    return std::nullopt;
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (const QString& part : parts) {
    if (part.isEmpty())
      return std::nullopt;
    std::int64_t number = 0;
    for (const QChar c : part) {
      if (c < u'0' || c > u'9')
        return std::nullopt;
      const int digit = c.unicode() - u'0';
      // Tested before the multiplication, because signed overflow is undefined; the two later
      // limit checks do the same.
      if (number > (limit - digit) / 10)
        return std::nullopt;
      number = number * 10 + digit;
    }
    if (value > (limit - number) / 60)
      return std::nullopt;
    value = value * 60 + number;
  }
  if (value > limit / 1000)
    return std::nullopt;
  return std::chrono::milliseconds(value * 1000);
}

QString candidateTitle(const SedimentPayload& payload) {
  struct Title {
    QString operator()(const PersonCandidate& person) const { return person.name; }
    QString operator()(const TodoCandidate& todo) const { return todoTitle(todo); }
    QString operator()(const CardCandidate& card) const {
      return localized("【%@】%@", label(card.type), card.title);
    }
    QString operator()(const HotwordCandidate& hotword) const {
      return localized("%@（%@）", hotword.term, label(hotword.category));
    }
    QString operator()(const CorrectionCandidate& correction) const {
      return correction.from + QStringLiteral(" → ") + correction.to;
    }
  };
  // The visitor has no catch-all overload, so a new kind of candidate does not compile until it
  // gets a title here.
  return std::visit(Title{}, payload.candidate);
}

std::optional<QString> candidateSourceTime(const SedimentPayload& payload) {
  QString time;
  if (const auto* todo = std::get_if<TodoCandidate>(&payload.candidate))
    time = todo->sourceTime;
  else if (const auto* card = std::get_if<CardCandidate>(&payload.candidate))
    time = card->sourceTime;
  if (time.isEmpty())
    return std::nullopt;
  return time;
}

QString stepText(const QStringList& steps) {
  return steps.join(u'\n');
}

// Not an exact inverse of stepText: empty steps disappear and a step containing a line feed comes
// back as two. A line of only spaces is kept.
QStringList stepsFromText(QStringView text) {
  QStringList steps;
  for (const QStringView line : text.split(u'\n'))
    if (!line.isEmpty())
      steps << line.toString();
  return steps;
}

} // namespace tov
