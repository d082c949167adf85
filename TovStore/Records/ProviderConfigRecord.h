#pragma once

#include "TovCore/LLM/ProviderModel.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace tov {

// One saved configuration of a model service. Its secret fields never enter the row: the
// credential store keeps them under the configuration's id and the field's key.
struct ProviderConfigRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString descriptorID;             // the catalog entry it configures
  std::optional<QString> presetID;  // the built-in starting point, if one was used
  QString displayName;
  // The non-secret values: a JSON object of field key to text, keys sorted, compact.
  QString fieldsJSON;
  bool isDefault;  // serves its kind when no configuration is named
  ProviderKind kind;

  // The non-secret values by field key. Throws json::JsonError when fieldsJSON is not a
  // JSON object whose values are all strings.
  [[nodiscard]] QMap<QString, QString> decodeFields() const;

  static constexpr const char* table = "providerConfig";
  static constexpr auto fields() {
    using R = ProviderConfigRecord;
    return std::tuple_cat(
        commonFields<R>(),
        std::tuple{Field{"descriptorID", &R::descriptorID}, Field{"presetID", &R::presetID},
                   Field{"displayName", &R::displayName}, Field{"fieldsJSON", &R::fieldsJSON},
                   Field{"isDefault", &R::isDefault}, Field{"kind", &R::kind}});
  }
  friend bool operator==(const ProviderConfigRecord&, const ProviderConfigRecord&) = default;
};

} // namespace tov
