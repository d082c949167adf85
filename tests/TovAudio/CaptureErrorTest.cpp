#include "TovAudio/CaptureError.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

TEST(CaptureError, MessagesCarryTheDetailUnchanged) {
  EXPECT_EQ(CaptureError::deviceUnavailable(QStringLiteral("没有可用的麦克风输入")).message(),
            QStringLiteral("音频设备不可用：没有可用的麦克风输入"));
  EXPECT_EQ(CaptureError::streamFailed(QStringLiteral("声音服务器未运行")).message(),
            QStringLiteral("采集中断：声音服务器未运行"));
  EXPECT_EQ(CaptureError::microphoneDenied().message(),
            QStringLiteral("没有麦克风权限。请到 系统设置 → 隐私与安全性 → 麦克风，勾选 Colloquay。"));
}

TEST(CaptureError, EqualByKindAndDetail) {
  EXPECT_EQ(CaptureError::deviceUnavailable("a"), CaptureError::deviceUnavailable("a"));
  EXPECT_FALSE(CaptureError::deviceUnavailable("a") == CaptureError::deviceUnavailable("b"));
  EXPECT_FALSE(CaptureError::deviceUnavailable("a") == CaptureError::streamFailed("a"));
}

} // namespace
} // namespace tov
