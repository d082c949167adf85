/*
 * Keeps the consent as two separate settings and reads them back as one value. record() sets both
 * and clear() removes both, since load() treats a lone key as no consent.
 */
#include "TovEngine/ConsentStore.h"

#include <QSettings>
#include <QVariant>

namespace tov::ConsentStore {

std::optional<Consent> load(const QSettings& defaults) {
  const QVariant version = defaults.value(versionKey());
  if (!version.isValid())
    return std::nullopt;
  const QVariant date = defaults.value(dateKey());
  // The stored type is tested, not convertibility: text in this key counts as no consent even if
  // it reads as a date.
  if (date.typeId() != QMetaType::QDateTime)
    return std::nullopt;
  // Numbers and numeric text convert; anything else reads 0, which the gate refuses.
  bool isNumber = false;
  const qlonglong stored = version.toLongLong(&isNumber);
  return Consent{.version = isNumber ? stored : 0, .date = date.toDateTime()};
}

void record(std::int64_t version, const QDateTime& date, QSettings& defaults) {
  defaults.setValue(versionKey(), static_cast<qlonglong>(version));
  defaults.setValue(dateKey(), date);
}

void clear(QSettings& defaults) {
  defaults.remove(versionKey());
  defaults.remove(dateKey());
}

} // namespace tov::ConsentStore
