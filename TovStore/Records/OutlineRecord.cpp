/*
 * Converts lists of texts to and from the JSON arrays kept in the outline columns, strict on
 * reading so that a damaged column never yields a partial list.
 */
#include "TovStore/Records/OutlineRecord.h"

#include "TovCore/Support/Json.h"

namespace tov {

QString outlineArrayText(const QStringList& texts) {
  json::OrderedJson array = json::OrderedJson::array();
  for (const QString& text : texts)
    array.push_back(text.toStdString());
  return QString::fromStdString(json::orderedText(array, json::Slash::plain));
}

std::optional<QStringList> outlineArrayTexts(const QString& text) {
  json::Json value;
  try {
    value = json::parse(text);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
  if (!value.is_array())
    return std::nullopt;
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(value.size()));
  for (const json::Json& element : value) {
    // One wrong element rejects the whole list: ["a", 1] gives nullopt, while "[]" gives an empty
    // list.
    if (!element.is_string())
      return std::nullopt;
    texts << QString::fromStdString(element.get_ref<const std::string&>());
  }
  return texts;
}

} // namespace tov
