#pragma once

#include "TovCore/Support/StoredText.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

// The automatic deletion setting for meeting audio, kept in the user defaults as its
// stored text.
enum class RetentionPolicy { forever, days30, days90 };

template <>
struct StoredCases<RetentionPolicy> {
  static constexpr std::array cases{StoredCase{RetentionPolicy::forever, u"forever"},
                                    StoredCase{RetentionPolicy::days30, u"days30"},
                                    StoredCase{RetentionPolicy::days90, u"days90"}};
};

// The retention period in days; none for forever.
[[nodiscard]] std::optional<std::int64_t> days(RetentionPolicy policy);
// The Chinese title, also the key the settings view looks its label up under.
[[nodiscard]] QString title(RetentionPolicy policy);

} // namespace tov
