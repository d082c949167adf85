#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

// A buffer that could not be brought into the chunk or track format.
class TrackRecorderError : public Error {
public:
  enum class Kind { conversionFailed, converterUnavailable };

  // `message` says what the converter reported.
  [[nodiscard]] static TrackRecorderError conversionFailed(QString message);
  // No converter exists between the two formats.
  [[nodiscard]] static TrackRecorderError converterUnavailable();

  [[nodiscard]] Kind kind() const noexcept { return m_kind; }

  friend bool operator==(const TrackRecorderError& a, const TrackRecorderError& b) {
    return a.m_kind == b.m_kind && a.description() == b.description();
  }

private:
  TrackRecorderError(Kind kind, QString message);

  Kind m_kind;
};

} // namespace tov
