/*
 * Writes knowledge candidates to JSON and reads them back, and maps hotword categories and card
 * types to and from text. Each to_json builds a complete object, passing lists through array().
 * Each from_json reads the same keys back through textField and listField, which refuse missing or
 * wrongly typed values instead of repairing them. The one lenient reader is learningCardTypeFrom,
 * meant for text from a language model.
 */
#include "TovCore/Knowledge/SedimentCandidate.h"

#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"

namespace tov {

// Walks the stored cases, so a category added to StoredCases becomes selectable without a change
// here. SedimentNormalizer reads hotwords in this same order.
QList<HotwordCategory> selectableHotwordCategories() {
  QList<HotwordCategory> categories;
  for (const auto& c : allCases<HotwordCategory>())
    if (c.value != HotwordCategory::people)
      categories.append(c.value);
  return categories;
}

QString displayName(HotwordCategory category) {
  switch (category) {
  case HotwordCategory::people:
    return localized("人名");
  case HotwordCategory::brands:
    return localized("品牌");
  case HotwordCategory::projects:
    return localized("项目");
  case HotwordCategory::terms:
    return localized("术语");
  case HotwordCategory::other:
    return localized("其他");
  }
  // Reached just for a value that is none of the enumerators.
  return {};
}

LearningCardType learningCardTypeFrom(QStringView text) {
  // Line breaks are not trimmed: a type followed by a line break is not a type.
  const QString rest = text::trimmed(text, text::TrimSet::whitespace);
  // The stored Chinese names are tried before the Latin spellings. " q&a " is trimmed, upper-cased
  // and read as qa; an unknown or empty text falls through to conceptCard, so this reading cannot
  // fail.
  if (const auto exact = fromStored<LearningCardType>(rest))
    return *exact;
  const QString upper = rest.toUpper();
  if (upper == u"QA" || upper == u"Q&A")
    return LearningCardType::qa;
  return LearningCardType::conceptCard;
}

namespace {

QString textField(const json::Json& j, const char* key) {
  return json::requiredField<QString>(j, key);
}

// Strict on purpose of the stored form: one element that is not a string rejects the whole list,
// and the error names its index, as in "aliases"[2]. An empty array is valid and gives an empty
// list.
QStringList listField(const json::Json& j, const char* key) {
  const auto value = json::requiredField<json::Json>(j, key);
  if (!value.is_array())
    throw json::JsonError(QStringLiteral("\"%1\" is not an array").arg(QLatin1String(key)));
  QStringList texts;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string())
      throw json::JsonError(
          QStringLiteral("\"%1\"[%2] is not a string").arg(QLatin1String(key)).arg(i));
    texts.append(QString::fromStdString(value[i].get<std::string>()));
  }
  return texts;
}

json::Json array(const QStringList& texts) {
  // Starts from an explicit array because a default Json is null: an empty list must be written as
  // [], or listField would refuse it on the way back.
  json::Json array = json::Json::array();
  for (const QString& text : texts)
    array.push_back(text);
  return array;
}

} // namespace

void to_json(json::Json& j, const PersonCandidate& candidate) {
  j = json::Json{{"name", candidate.name},
                 {"aliases", array(candidate.aliases)},
                 {"role", candidate.role},
                 {"organization", candidate.organization},
                 {"note", candidate.note},
                 {"evidence", array(candidate.evidence)}};
}

void from_json(const json::Json& j, PersonCandidate& candidate) {
  // The values are matched to the struct's fields by position, and most are plain strings, so a
  // reordered field would still compile and swap contents silently. Keep the order of the struct,
  // here and in the other from_json functions. The assignment happens after every field has been
  // read, so a throw leaves the candidate as it was.
  candidate = PersonCandidate{textField(j, "name"),         listField(j, "aliases"),
                              textField(j, "role"),         textField(j, "organization"),
                              textField(j, "note"),         listField(j, "evidence")};
}

void to_json(json::Json& j, const TodoCandidate& candidate) {
  j = json::Json{{"task", candidate.task},
                 {"owner", candidate.owner},
                 {"due", candidate.due},
                 {"sourceTime", candidate.sourceTime},
                 {"note", candidate.note},
                 {"subtasks", array(candidate.subtasks)}};
}

void from_json(const json::Json& j, TodoCandidate& candidate) {
  candidate = TodoCandidate{textField(j, "task"),       textField(j, "owner"),
                            textField(j, "due"),        textField(j, "sourceTime"),
                            textField(j, "note"),       listField(j, "subtasks")};
}

void to_json(json::Json& j, const CardCandidate& candidate) {
  // The type relies on the enum's own JSON conversion, while tags go through array() like the
  // other lists.
  j = json::Json{{"type", candidate.type},
                 {"title", candidate.title},
                 {"summary", candidate.summary},
                 {"holder", candidate.holder},
                 {"sourceTime", candidate.sourceTime},
                 {"tags", array(candidate.tags)},
                 {"reusableLine", candidate.reusableLine}};
}

void from_json(const json::Json& j, CardCandidate& candidate) {
  // The type is read as a required field and not through learningCardTypeFrom: the lenient reading
  // took place when the card was first made from the model's reply.
  candidate = CardCandidate{json::requiredField<LearningCardType>(j, "type"),
                            textField(j, "title"),
                            textField(j, "summary"),
                            textField(j, "holder"),
                            textField(j, "sourceTime"),
                            listField(j, "tags"),
                            textField(j, "reusableLine")};
}

void to_json(json::Json& j, const HotwordCandidate& candidate) {
  j = json::Json{{"category", candidate.category}, {"term", candidate.term}};
}

void from_json(const json::Json& j, HotwordCandidate& candidate) {
  candidate = HotwordCandidate{json::requiredField<HotwordCategory>(j, "category"),
                               textField(j, "term")};
}

void to_json(json::Json& j, const CorrectionCandidate& candidate) {
  j = json::Json{{"from", candidate.from}, {"to", candidate.to}};
}

// Equal or empty forms are accepted here; parseCorrection in SedimentNormalizer is what filters
// them out.
void from_json(const json::Json& j, CorrectionCandidate& candidate) {
  candidate = CorrectionCandidate{textField(j, "from"), textField(j, "to")};
}

} // namespace tov
