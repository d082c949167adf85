/*
 * Composes the user-visible text once, while the error is constructed, from its kind and detail;
 * each factory fixes the kind and passes through the private constructor.
 */
#include "TovAudio/CaptureError.h"

#include "TovCore/Support/Localized.h"

namespace tov {

namespace {

QString describe(CaptureError::Kind kind, const QString& detail) {
  switch (kind) {
  case CaptureError::Kind::deviceUnavailable:
    return localized("音频设备不可用：") + detail;
  case CaptureError::Kind::streamFailed:
    return localized("采集中断：") + detail;
  case CaptureError::Kind::microphoneDenied:
    // Linux has no such settings page: the sound server (or a sandbox portal) refuses.
    return localized("没有麦克风权限。声音服务拒绝了 Colloquay 的录音请求，请在系统的隐私或应用权限设置中允许 Colloquay 使用麦克风。");
  }
  // Reached only for a value outside the enumerators.
  return detail;
}

} // namespace

// The base is initialised before the members, so describe() has read detail by the time it is
// moved into m_detail.
CaptureError::CaptureError(Kind kind, QString detail)
    : Error(describe(kind, detail)), m_kind(kind), m_detail(std::move(detail)) {
}

CaptureError CaptureError::deviceUnavailable(QString detail) {
  return CaptureError(Kind::deviceUnavailable, std::move(detail));
}

CaptureError CaptureError::streamFailed(QString detail) {
  return CaptureError(Kind::streamFailed, std::move(detail));
}

CaptureError CaptureError::microphoneDenied() {
  return CaptureError(Kind::microphoneDenied, {});
}

} // namespace tov
