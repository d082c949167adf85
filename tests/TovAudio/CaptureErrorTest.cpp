/*
 * Pins down the exact Chinese text of each CaptureError message and what makes two errors equal.
 */
#include "TovAudio/CaptureError.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

TEST(CaptureError, MessagesCarryTheDetailUnchanged) {
  // The detail follows a fixed prefix and a full-width colon; microphoneDenied takes no detail, so
  // its whole text is fixed.
  EXPECT_EQ(CaptureError::deviceUnavailable(QStringLiteral("没有可用的麦克风输入")).message(),
            QStringLiteral("音频设备不可用：没有可用的麦克风输入"));
  EXPECT_EQ(CaptureError::streamFailed(QStringLiteral("声音服务器未运行")).message(),
            QStringLiteral("采集中断：声音服务器未运行"));
  EXPECT_EQ(CaptureError::microphoneDenied().message(),
            QStringLiteral("没有麦克风权限。声音服务拒绝了 Colloquay 的录音请求，请在系统的隐私或应用权限设置中允许 Colloquay 使用麦克风。"));
}

TEST(CaptureError, EqualByKindAndDetail) {
  EXPECT_EQ(CaptureError::deviceUnavailable("a"), CaptureError::deviceUnavailable("a"));
  EXPECT_FALSE(CaptureError::deviceUnavailable("a") == CaptureError::deviceUnavailable("b"));
  // The same detail under another kind must still differ.
  EXPECT_FALSE(CaptureError::deviceUnavailable("a") == CaptureError::streamFailed("a"));
}

} // namespace
} // namespace tov
