/*
 * Maps each retention setting to its period in days and its Chinese title, with no default case in
 * either switch.
 */
#include "TovCore/Meeting/RetentionPolicy.h"

namespace tov {

std::optional<std::int64_t> days(RetentionPolicy policy) {
  switch (policy) {
  case RetentionPolicy::forever:
    return std::nullopt;
  case RetentionPolicy::days30:
    return 30;
  case RetentionPolicy::days90:
    return 90;
  }
  // Reached only by a value outside the enumerators, which then reads like forever.
  return std::nullopt;
}

QString title(RetentionPolicy policy) {
  switch (policy) {
  case RetentionPolicy::forever:
    return QStringLiteral("永久");
  case RetentionPolicy::days30:
    return QStringLiteral("30 天");
  case RetentionPolicy::days90:
    return QStringLiteral("90 天");
  }
  return {};
}

} // namespace tov
