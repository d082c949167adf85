#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

// Why a capture could not start. message() is the user-visible text.
class CaptureError : public Error {
public:
  enum class Kind { deviceUnavailable, streamFailed, microphoneDenied };

  // The microphone's input, stream or server cannot be used; `detail` says which.
  [[nodiscard]] static CaptureError deviceUnavailable(QString detail);
  // The computer's audio cannot be captured; `detail` says why.
  [[nodiscard]] static CaptureError streamFailed(QString detail);
  [[nodiscard]] static CaptureError microphoneDenied();

  [[nodiscard]] Kind kind() const noexcept { return m_kind; }
  // Empty for microphoneDenied.
  [[nodiscard]] const QString& detail() const noexcept { return m_detail; }
  [[nodiscard]] const QString& message() const noexcept { return description(); }

  friend bool operator==(const CaptureError& a, const CaptureError& b) {
    return a.m_kind == b.m_kind && a.m_detail == b.m_detail;
  }

private:
  CaptureError(Kind kind, QString detail);

  Kind m_kind;
  QString m_detail;
};

} // namespace tov
