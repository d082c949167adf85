#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

class QSettings;

namespace tov {

// The user's acceptance of the privacy notice: the accepted version and when, kept in the
// user defaults under two keys. Main thread, like every user of the defaults.
namespace ConsentStore {

[[nodiscard]] inline QString versionKey() { return QStringLiteral("Colloquay.privacyConsentVersion"); }
[[nodiscard]] inline QString dateKey() { return QStringLiteral("Colloquay.privacyConsentDate"); }

struct Consent {
  std::int64_t version = 0;  // as stored: 0 or less is kept, the gate judges it
  QDateTime date;

  friend bool operator==(const Consent&, const Consent&) = default;
};

// None unless both keys are present and the date key holds a date; a version that is no
// number reads 0.
[[nodiscard]] std::optional<Consent> load(const QSettings& defaults);
void record(std::int64_t version, const QDateTime& date, QSettings& defaults);
void clear(QSettings& defaults);

} // namespace ConsentStore

} // namespace tov
