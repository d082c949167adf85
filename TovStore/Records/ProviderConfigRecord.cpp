/*
 * Turns a configuration's stored JSON text into a map, all or nothing: a parse error passes
 * through to the caller.
 */
#include "TovStore/Records/ProviderConfigRecord.h"

namespace tov {

QMap<QString, QString> ProviderConfigRecord::decodeFields() const {
  const json::Json object = json::parse(fieldsJSON);
  if (!object.is_object())
    throw json::JsonError(QStringLiteral("the fields of configuration %1 are no JSON object").arg(id));
  QMap<QString, QString> fields;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QString key = QString::fromStdString(it.key());
    // Tested before the conversion below, so the error can name the field and configuration; "{}"
    // skips the loop and gives an empty map.
    if (!it.value().is_string())
      throw json::JsonError(
          QStringLiteral("the field \"%1\" of configuration %2 is no string").arg(key, id));
    fields.insert(key, QString::fromStdString(it.value().get<std::string>()));
  }
  return fields;
}

} // namespace tov
