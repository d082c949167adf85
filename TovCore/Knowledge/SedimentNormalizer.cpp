#include "TovCore/Knowledge/SedimentNormalizer.h"

#include "TovCore/Support/SedimentKey.h"
#include "TovCore/Support/Text.h"

#include <QSet>

#include <algorithm>
#include <charconv>
#include <string>

namespace tov::SedimentNormalizer {

namespace {

using text::TrimSet;

// The value under the first of `keys` the entry holds, whatever that value is.
const json::Json* firstPresent(const json::Json& entry, std::initializer_list<const char*> keys) {
  if (!entry.is_object())
    return nullptr;
  // The first key present wins even if its value is null or empty: {"owner": "", "assignee": "PM"}
  // gives the empty owner, not PM.
  for (const char* key : keys) {
    const auto found = entry.find(key);
    if (found != entry.end())
      return &*found;
  }
  return nullptr;
}

QString numberText(const json::Json& value) {
  // is_number_integer also holds for unsigned values, so those are sent to the next branch, where
  // one above the signed 64-bit range keeps its value.
  if (value.is_number_integer() && !value.is_number_unsigned())
    return QString::number(value.get<std::int64_t>());
  if (value.is_number_unsigned())
    return QString::number(value.get<std::uint64_t>());
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double: 3.0
  // becomes "3" and 0.1 becomes "0.1". That form fits well within the buffer.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
  return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Scalars become text, with true as "1" and false as "0". Null, arrays and objects become the
// empty text, which callers treat like a missing value.
QString rawText(const json::Json* value) {
  if (!value)
    return {};
  if (value->is_string())
    return QString::fromStdString(value->get_ref<const std::string&>());
  if (value->is_boolean())
    return value->get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
  if (value->is_number())
    return numberText(*value);
  return {};
}

QString cleaned(const QString& raw, qsizetype limit) {
  static const QRegularExpression whiteRuns = text::regex(QStringLiteral("\\s+"));
  QString collapsed = raw;
  collapsed.replace(whiteRuns, QStringLiteral(" "));
  // The limit counts user-perceived characters after whitespace has been collapsed. The cut can
  // fall just behind a space, hence the second trim: "ab cd" at limit 3 gives "ab " and then "ab".
  const QString cut = text::graphemePrefix(text::trimmed(collapsed, TrimSet::whitespace), limit);
  return text::trimmed(cut, TrimSet::whitespace);
}

// Drops empty texts and texts equal, lower-cased, to an earlier one.
class RepeatFilter {
public:
  // Changes the filter: an admitted text is remembered, so use one instance per list. The first
  // spelling stays, so "Kafka" followed by "kafka" keeps "Kafka".
  bool admits(const QString& text) {
    if (text.isEmpty())
      return false;
    const QString lower = text.toLower();
    if (m_seen.contains(lower))
      return false;
    m_seen.insert(lower);
    return true;
  }

private:
  QSet<QString> m_seen;
};

// The whole text must equal a placeholder; one inside a longer text does not count. Just the text
// is lower-cased, so entries of placeholders have to be in lower case to match.
bool isPlaceholder(const QString& text) {
  const QString lower = text.toLower();
  return std::any_of(placeholders.begin(), placeholders.end(), [&](std::u16string_view p) {
    return QStringView(p) == lower;
  });
}

QString unlessPlaceholder(QString text) {
  return isPlaceholder(text) ? QString() : text;
}

template <class T>
QList<T> firstAtMost(QList<T> list, qsizetype count) {
  // The size test matters because resize would otherwise lengthen a short list with default
  // elements.
  if (list.size() > count)
    list.resize(count);
  return list;
}

const json::Json* field(const json::Json& entry, const char* key) {
  return firstPresent(entry, {key});
}

} // namespace

QString text(const json::Json* value, qsizetype limit) {
  return cleaned(rawText(value), limit);
}

QStringList list(const json::Json* value, qsizetype limit) {
  QStringList texts;
  RepeatFilter filter;
  // Filtering comes after cleaning, so texts that differ just in spacing or lie beyond the limit
  // count as repeats.
  const auto take = [&](QString text) {
    if (filter.admits(text))
      texts.append(std::move(text));
  };
  // Each array element is one item and is not split, so ["a, b"] gives one text while the string
  // "a, b" gives two. Objects inside an array become empty texts and are dropped. The number of
  // items is not limited here; callers cut the list.
  if (value && value->is_array()) {
    for (const json::Json& element : *value)
      take(text(&element, limit));
  } else if (value && value->is_string()) {
    static const QRegularExpression separators =
        text::regex(QStringLiteral("[\\n;；、,，]+"));
    const QString whole = rawText(value);
    for (const QString& piece : whole.split(separators, Qt::SkipEmptyParts))
      take(cleaned(piece, limit));
  }
  return texts;
}

QStringList subtasks(const json::Json* value) {
  constexpr qsizetype maxSubtasks = 12;
  static const QRegularExpression bullet = text::regex(QStringLiteral("^[-*]\\s*"));
  static const QRegularExpression checkBox = text::regex(QStringLiteral("^\\[[ xX]\\]\\s*"));

  // The pointers refer into `value` and are not copies. An object with none of the three keys adds
  // a null pointer, which text() turns into an empty step that the filter drops.
  QList<const json::Json*> elements;
  if (value && value->is_array()) {
    for (const json::Json& element : *value)
      elements.append(element.is_object() ? firstPresent(element, {"task", "title", "text"})
                                          : &element);
  }

  QStringList steps;
  RepeatFilter filter;
  const auto take = [&](QString step) {
    // The bullet goes before the check box, so "- [x] Send notes" loses both and becomes "Send
    // notes". Filtering follows, so a marked and an unmarked form of one step count as repeats.
    step.remove(bullet);
    step.remove(checkBox);
    step = text::trimmed(step, TrimSet::whitespace);
    if (filter.admits(step))
      steps.append(std::move(step));
    // False tells the loops below to stop once twelve steps are held; rejected steps do not use up
    // a place.
    return steps.size() < maxSubtasks;
  };
  if (value && value->is_string()) {
    // The raw text is split before cleaning, because cleaned() would turn the line breaks into
    // spaces and leave a single step.
    for (const QString& line : rawText(value).split(u'\n'))
      if (!take(cleaned(line, 120)))
        break;
  }
  for (const json::Json* element : elements)
    if (!take(text(element, 120)))
      break;
  return steps;
}

std::optional<PersonCandidate> person(const json::Json& entry) {
  PersonCandidate person;
  person.name = text(field(entry, "name"), 40);
  if (person.name.isEmpty())
    return std::nullopt;
  const QString nameKey = SedimentKey::comparable(SedimentKey::make(person.name));
  // An alias with the same key as the name adds nothing to matching. Such aliases are dropped
  // before the cut to six, so they take no place from useful ones.
  for (const QString& alias : list(field(entry, "aliases"), 40))
    if (SedimentKey::comparable(SedimentKey::make(alias)) != nameKey)
      person.aliases.append(alias);
  person.aliases = firstAtMost(person.aliases, 6);
  // "Unknown" style answers are blanked in role and organization, while the note keeps its text as
  // written.
  person.role = unlessPlaceholder(text(field(entry, "role"), 40));
  person.organization = unlessPlaceholder(text(field(entry, "organization"), 60));
  person.note = text(field(entry, "note"), 200);
  person.evidence = firstAtMost(list(field(entry, "evidence"), 120), 3);
  return person;
}

std::optional<TodoCandidate> todo(const json::Json& entry) {
  TodoCandidate todo;
  todo.task = text(firstPresent(entry, {"task", "title"}), 140);
  if (todo.task.isEmpty())
    return std::nullopt;
  todo.owner = unlessPlaceholder(text(firstPresent(entry, {"owner", "assignee"}), 40));
  todo.due = unlessPlaceholder(text(firstPresent(entry, {"due", "deadline"}), 40));
  todo.sourceTime = text(field(entry, "sourceTime"), 20);
  todo.note = text(field(entry, "note"), 220);
  todo.subtasks = subtasks(field(entry, "subtasks"));
  return todo;
}

std::optional<CardCandidate> card(const json::Json& entry) {
  CardCandidate card;
  card.title = text(field(entry, "title"), 80);
  if (card.title.isEmpty())
    return std::nullopt;
  card.summary = text(field(entry, "summary"), 600);
  if (card.summary.isEmpty())
    return std::nullopt;
  // text() has already turned line breaks into spaces and trimmed the ends, so a type followed by
  // a line break is still recognised here. A missing type gives conceptCard.
  card.type = learningCardTypeFrom(text(field(entry, "type"), 20));
  if (card.type == LearningCardType::opinion)
    card.holder = unlessPlaceholder(text(field(entry, "holder"), 40));
  card.sourceTime = text(field(entry, "sourceTime"), 20);
  card.tags = firstAtMost(list(field(entry, "tags"), 24), maxPerGroup);
  card.reusableLine = text(field(entry, "reusableLine"), 140);
  return card;
}

std::optional<CorrectionCandidate> parseCorrection(QStringView line) {
  static const QRegularExpression arrow = text::regex(QStringLiteral("\\s*(?:=>|->|→)\\s*"));
  // The first arrow divides the line: "a => b => c" gives from "a" and to "b => c".
  const QRegularExpressionMatch match = arrow.match(line);
  if (!match.hasMatch())
    return std::nullopt;
  CorrectionCandidate correction{cleaned(line.first(match.capturedStart()).toString(), 80),
                                 cleaned(line.sliced(match.capturedEnd()).toString(), 80)};
  // The comparison is exact, so a rule that changes just the case, such as "kafka -> Kafka", is
  // kept.
  if (correction.from.isEmpty() || correction.to.isEmpty() || correction.from == correction.to)
    return std::nullopt;
  return correction;
}

QList<CorrectionCandidate> corrections(const json::Json* value) {
  // list() takes the text rules and drops objects as empty. The loop below adds the objects, so
  // they follow the text rules whatever their place in the array.
  QStringList lines = list(value, 160);
  if (value && value->is_array()) {
    for (const json::Json& element : *value) {
      if (!element.is_object())
        continue;
      // Objects are written out as a line so that both shapes pass the same checks. A missing side
      // leaves nothing before or after the arrow, and parseCorrection rejects the line.
      lines.append(text(firstPresent(element, {"from", "wrong"}), 80) + QStringLiteral(" => ") +
                   text(firstPresent(element, {"to", "right"}), 80));
    }
  }
  QList<CorrectionCandidate> rules;
  for (const QString& line : lines)
    if (auto rule = parseCorrection(line))
      rules.append(std::move(*rule));
  return rules;
}

QList<json::Json> objects(const json::Json& object, std::initializer_list<const char*> keys) {
  QList<json::Json> entries;
  if (!object.is_object())
    return entries;
  for (const char* key : keys) {
    const auto found = object.find(key);
    // Unlike firstPresent, a key whose value is not an array is passed over, so {"people": null,
    // "persons": [...]} reads persons. An array ends the search even when it is empty.
    if (found == object.end() || !found->is_array())
      continue;
    for (const json::Json& element : *found)
      if (element.is_object())
        entries.append(element);
    break;
  }
  return entries;
}

SedimentExtraction normalize(const json::Json& object) {
  const auto read = [&](std::initializer_list<const char*> keys, auto reader) {
    QList<typename decltype(reader(json::Json()))::value_type> candidates;
    for (const json::Json& entry : objects(object, keys))
      if (auto candidate = reader(entry))
        candidates.append(std::move(*candidate));
    return candidates;
  };

  // A named object, so that the reference below stays valid for the rest of the function; lookups
  // in it find nothing.
  const json::Json noHotwords = json::Json::object();
  const auto hotwordsAt = object.is_object() ? object.find("hotwords") : object.end();
  const json::Json& hotwords =
      hotwordsAt != object.end() && hotwordsAt->is_object() ? *hotwordsAt : noHotwords;

  SedimentExtraction extraction;
  extraction.people = read({"people", "persons"}, &person);
  extraction.todos = read({"todos", "tasks"}, &todo);
  extraction.cards = read({"learningCards", "cards"}, &card);
  extraction.corrections = corrections(field(hotwords, "corrections"));
  // Within one reply, a repeated stable key keeps its first candidate.
  extraction = SedimentExtraction::merged({extraction});
  // Cutting after the merge keeps repeats from using up places that later, different candidates
  // could take.
  extraction.people = firstAtMost(extraction.people, maxPerGroup);
  extraction.todos = firstAtMost(extraction.todos, maxPerGroup);
  extraction.cards = firstAtMost(extraction.cards, maxPerGroup);
  extraction.corrections = firstAtMost(extraction.corrections, maxPerGroup);

  // Hotwords repeat only by the list's own rule here; merging across chunks keys them.
  for (const HotwordCategory category : selectableHotwordCategories()) {
    // The stored category name is also the key in the reply, such as "brands" or "terms". A
    // "people" list under hotwords is not read, as that category is not selectable.
    const QString key = toStored(category);
    for (const QString& term :
         firstAtMost(list(field(hotwords, key.toUtf8().constData()), 80), maxPerGroup))
      extraction.hotwords.append({category, term});
  }
  return extraction;
}

} // namespace tov::SedimentNormalizer
