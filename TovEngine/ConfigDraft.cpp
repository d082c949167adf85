/*
 * Fills a new form's values in two passes, where QMap::insert() overwrites equal keys, so the
 * preset must come second to win.
 */
#include "TovEngine/ConfigDraft.h"

#include "TovCore/LLM/ProviderModel.h"

namespace tov {

QMap<QString, QString> ConfigDraft::defaultValues(const ProviderDescriptor& descriptor,
                                                  const ProviderPreset* preset) {
  QMap<QString, QString> values;
  for (const ConfigField& field : descriptor.fields)
    if (field.defaultValue)
      values.insert(field.key, *field.defaultValue);
  if (preset)
    values.insert(preset->defaults);
  return values;
}

} // namespace tov
