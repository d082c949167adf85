// The queue banner over the model's queue status, fed through the transcription queue's
// own status stream. The consent is not given, so the queue's run loop does not publish over
// the test's values; work the banner's buttons started does, until it has ended.

#include "ColloquayMac/Recording/QueueStatusBanner.h"
#include "ColloquayMac/Recording/RecordingColors.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "TovEngine/QueueStatus.h"
#include "TovEngine/TranscriptionQueue.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tov {
namespace {

using Row = QueueStatusBanner::Row;

QDateTime localTime(int hour, int minute, int second) {
  return QDateTime(QDate(2026, 12, 16), QTime(hour, minute, second), Qt::LocalTime);
}

class QueueStatusBannerTest : public testing::Test {
protected:
  QueueStatusBannerTest() {
    app.start(false);
    banner = new QueueStatusBanner(*app.model, [this] { ++settingsOpened; });
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(banner);
    window.resize(640, 80);
    window.show();
  }

  void publish(const QueueStatus& status) {
    TranscriptionQueue& queue = app.model->environment().engine->queue();
    // The queue runs its calls in order, so once this one has ended a resume started
    // before it has published its last status too, and the stream keeps only the newest.
    test::runToEnd(queue.kick());
    queue.statusUpdates()->push(status);
    ASSERT_TRUE(test::eventually([&] { return app.model->queueStatus() == status; }));
  }
  [[nodiscard]] bool buttonShown(const char* name) const {
    auto* button = banner->findChild<QPushButton*>(QString::fromLatin1(name));
    return button && button->isVisibleTo(banner);
  }

  test::RecordingModel app;
  QWidget window;
  QueueStatusBanner* banner = nullptr;
  int settingsOpened = 0;
};

// First match wins: a pause hides a retry hold and a backlog, a retry hold hides a backlog,
// and a queue in order shows nothing at all.
TEST_F(QueueStatusBannerTest, showsOnlyTheFirstMatchingRow) {
  const QDateTime retry = localTime(15, 4, 5);
  struct Case {
    const char* name;
    QueueStatus status;
    Row row;
    QString text;
    std::vector<const char*> buttons;
  };
  const std::vector<Case> cases = {
      {"paused, retrying and critical", {QStringLiteral("API Key 无效"), BacklogLevel::critical, 2400, retry},
       Row::paused, QStringLiteral("转写已暂停：API Key 无效"), {"openSettingsButton", "resumeTranscriptionButton"}},
      {"retrying with a warning backlog", {std::nullopt, BacklogLevel::warning, 900, retry},
       Row::retry,
       QStringLiteral("网络或服务异常，将于 %1 后自动重试").arg(QueueStatusBanner::retryTimeText(retry)),
       {"retryNowButton"}},
      {"warning backlog", {std::nullopt, BacklogLevel::warning, 600, std::nullopt}, Row::backlog,
       QStringLiteral("转写积压约 10 分钟音频"), {}},
      {"critical backlog", {std::nullopt, BacklogLevel::critical, 1800, std::nullopt}, Row::backlog,
       QStringLiteral("转写积压约 30 分钟音频"), {}},
      {"normal with pending audio", {std::nullopt, BacklogLevel::normal, 5000, std::nullopt}, Row::none,
       QString(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.status);
    EXPECT_EQ(banner->shownRow(), c.row);
    EXPECT_EQ(banner->text(), c.text);
    EXPECT_EQ(banner->isVisibleTo(&window), c.row != Row::none);
    for (const char* name : {"openSettingsButton", "resumeTranscriptionButton", "retryNowButton"}) {
      const bool wanted = std::find_if(c.buttons.begin(), c.buttons.end(), [&](const char* b) {
                            return QByteArray(b) == name;
                          }) != c.buttons.end();
      EXPECT_EQ(buttonShown(name), wanted) << name;
    }
  }
  // Hidden, it takes no space.
  EXPECT_EQ(banner->isVisible(), false);
}

// Yellow for a warning backlog, red for a critical one, orange for the pause and retry rows.
TEST_F(QueueStatusBannerTest, coloursFollowTheRow) {
  publish({std::nullopt, BacklogLevel::warning, 600, std::nullopt});
  EXPECT_EQ(banner->textColor(), ColloquayTheme::current(ColloquayTheme::SystemColor::yellow));
  publish({std::nullopt, BacklogLevel::critical, 1800, std::nullopt});
  EXPECT_EQ(banner->textColor(), ColloquayTheme::current(ColloquayTheme::SystemColor::red));
  publish({QStringLiteral("额度已用完"), BacklogLevel::normal, 0, std::nullopt});
  EXPECT_EQ(banner->textColor(), RecordingColors::orange());
}

// Whole minutes, truncated; the retry time is the attempt's clock time with seconds.
TEST(QueueStatusBannerTexts, minutesAreTruncatedAndTheRetryTimeHasSeconds) {
  for (const auto& [seconds, text] : {std::pair{659.0, "转写积压约 10 分钟音频"},
                                      std::pair{719.0, "转写积压约 11 分钟音频"},
                                      std::pair{59.9, "转写积压约 0 分钟音频"}})
    EXPECT_EQ(QueueStatusBanner::backlogText(seconds), QString::fromUtf8(text)) << seconds;
  EXPECT_EQ(QueueStatusBanner::retryTimeText(localTime(15, 4, 5), QLocale(QLocale::Chinese, QLocale::China)),
            QStringLiteral("15:04:05"));
  EXPECT_TRUE(QueueStatusBanner::retryTimeText(localTime(15, 4, 5), QLocale(QLocale::English, QLocale::UnitedStates))
                  .startsWith(QStringLiteral("3:04:05")));
}

// "打开设置" opens the settings and leaves the queue paused; "继续转写" resumes the real
// queue, whose new status (no pause) hides the banner; "立即重试" does the same for a hold.
TEST_F(QueueStatusBannerTest, buttonsOpenTheSettingsOrResumeTheQueue) {
  publish({QStringLiteral("API Key 无效"), BacklogLevel::normal, 0, std::nullopt});
  QTest::mouseClick(banner->findChild<QPushButton*>(QStringLiteral("openSettingsButton")), Qt::LeftButton);
  EXPECT_EQ(settingsOpened, 1);
  EXPECT_EQ(banner->shownRow(), Row::paused);

  QTest::mouseClick(banner->findChild<QPushButton*>(QStringLiteral("resumeTranscriptionButton")), Qt::LeftButton);
  ASSERT_TRUE(test::eventually([&] { return !app.model->queueStatus().pausedReason; }));
  EXPECT_EQ(banner->shownRow(), Row::none);

  publish({std::nullopt, BacklogLevel::normal, 0, QDateTime::currentDateTime().addSecs(120)});
  QTest::mouseClick(banner->findChild<QPushButton*>(QStringLiteral("retryNowButton")), Qt::LeftButton);
  ASSERT_TRUE(test::eventually([&] { return !app.model->queueStatus().retryNotBefore; }));
  EXPECT_EQ(banner->shownRow(), Row::none);
}

} // namespace
} // namespace tov
