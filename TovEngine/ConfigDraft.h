#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace tov {

struct ProviderDescriptor;
struct ProviderPreset;

// The editable state of one provider configuration form; what the configuration actions
// save. Secret values (the API key) are held here as typed, until the store puts them into
// the credential store.
struct ConfigDraft {
  std::optional<QString> id;  // absent until the configuration is first saved
  QString descriptorID;
  std::optional<QString> presetID;
  QString displayName;
  QMap<QString, QString> values;  // field key -> value, secrets included
  bool makeDefault = false;

  // A new form's values: every field default the descriptor declares (an empty one
  // included), with the preset's defaults over them, keys no field declares included.
  [[nodiscard]] static QMap<QString, QString> defaultValues(const ProviderDescriptor& descriptor,
                                                            const ProviderPreset* preset);

  friend bool operator==(const ConfigDraft&, const ConfigDraft&) = default;
};

} // namespace tov
