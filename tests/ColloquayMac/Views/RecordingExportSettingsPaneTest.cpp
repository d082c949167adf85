// The recording and export settings over a seeded home: a retention change that would delete
// audio asks first and then deletes it, the usage line follows the files, and the export
// folder row follows the folder panel.

#include "ColloquayMac/Settings/RecordingExportSettingsPane.h"
#include "ColloquayMac/Model/ExportFolderAccess.h"
#include "ColloquayMac/Model/SettingsKeys.h"
#include "ColloquayMac/Shell/ActionButtons.h"
#include "ColloquayMac/Shell/ElidedLabel.h"
#include "TovCore/Support/StoredDate.h"
#include "TovStore/Sql/Transaction.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"
#include "tests/TovStore/StoreTestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

constexpr qint64 trackBytes = 3 * 1024 * 1024;

class RecordingExportSettingsPaneTest : public ModelOverLoopback {
protected:
  void SetUp() override {
    // As the application names itself: without an organization QSettings refuses to write.
    QCoreApplication::setOrganizationName(QStringLiteral("Colloquay"));
    QCoreApplication::setApplicationName(QStringLiteral("Colloquay"));
    ModelOverLoopback::SetUp();
    // The seeded weekly meeting ended long ago with its notes and recordings: here it ended
    // today, so only the meetings a test adds hold expiring audio.
    database().write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET endedAt = ? WHERE id = ?"),
                 storedDateText(now()), m_home.weekly.id);
    });
  }

  // A finished meeting with its notes, ended `daysAgo` days ago, its microphone track on
  // disk; the track's path.
  QString finishedMeetingWithAudio(const QString& title, int daysAgo) {
    const QDateTime endedAt = now().addDays(-daysAgo);
    const StartedMeeting started =
        startMeeting(database(), endedAt.addSecs(-3600), CaptureMode::micOnly, title);
    database().write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET status = 'completed', endedAt = ? WHERE id = ?"),
                 storedDateText(endedAt), started.id());
      insertNoteVersion(tx, started.id() + QStringLiteral("-NOTE"), started.id(),
                        QStringLiteral("纪要"), true);
    });
    const QString path =
        m_home.dataFolder() + QLatin1Char('/') + started.recording(Track::mic).relativePath;
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(trackBytes, '\x01'));
    return path;
  }

  std::unique_ptr<RecordingExportSettingsPane> openPane() {
    auto pane = std::make_unique<RecordingExportSettingsPane>(model());
    pane->show();
    return pane;
  }

  // Chooses the entry titled `title` as the user does.
  static void choose(QComboBox& picker, const QString& title) {
    const int index = picker.findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    picker.setCurrentIndex(index);
    Q_EMIT picker.activated(index);
  }

  static QMessageBox* confirmationOf(const RecordingExportSettingsPane& pane) {
    QMessageBox* box = nullptr;
    (void)eventually([&] {
      box = pane.retentionConfirmation();
      return box && box->isVisible();
    });
    return box;
  }
};

// Three meetings hold audio older than 30 days, one holds recent audio. "30 天" asks about the
// three; "取消" keeps everything and the picker returns to "永久"; asked again, "删除" applies
// the period, deletes the three tracks and the usage line shrinks to the recent one.
TEST_F(RecordingExportSettingsPaneTest, aShorterPeriodAsksFirstAndThenDeletesTheExpiredAudio) {
  const QStringList old{finishedMeetingWithAudio(QStringLiteral("一月例会"), 60),
                        finishedMeetingWithAudio(QStringLiteral("二月例会"), 45),
                        finishedMeetingWithAudio(QStringLiteral("三月例会"), 31)};
  const QString recent = finishedMeetingWithAudio(QStringLiteral("本周例会"), 2);
  loadMeetings();
  auto pane = openPane();
  ASSERT_TRUE(eventually([&] { return pane->usageLabel()->text() == QStringLiteral("录音占用：12 MB"); }))
      << pane->usageLabel()->text().toStdString();
  EXPECT_EQ(pane->retentionPicker()->currentText(), QStringLiteral("永久"));

  choose(*pane->retentionPicker(), QStringLiteral("30 天"));
  QMessageBox* box = confirmationOf(*pane);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("将删除 3 场会议的录音，无法恢复"));
  EXPECT_EQ(pane->retentionPicker()->currentText(), QStringLiteral("30 天"));
  saveShot(*box, QStringLiteral("retention-confirmation"));
  // Drawn as the destructive action it is, as every alert's.
  EXPECT_TRUE(isDestructive(box->findChild<QPushButton*>(QStringLiteral("confirmDelete"))));
  box->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
  EXPECT_TRUE(eventually([&] { return pane->retentionConfirmation() == nullptr; }));
  EXPECT_EQ(pane->retentionPicker()->currentText(), QStringLiteral("永久"));
  EXPECT_EQ(model().retentionPolicy(), RetentionPolicy::forever);
  for (const QString& path : old)
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();

  choose(*pane->retentionPicker(), QStringLiteral("30 天"));
  box = confirmationOf(*pane);
  ASSERT_NE(box, nullptr);
  box->findChild<QPushButton*>(QStringLiteral("confirmDelete"))->click();
  EXPECT_EQ(model().retentionPolicy(), RetentionPolicy::days30);
  EXPECT_EQ(QSettings().value(SettingsKeys::retentionPolicy()).toString(), QStringLiteral("days30"));
  EXPECT_TRUE(eventually([&] {
    return std::none_of(old.begin(), old.end(), [](const QString& p) { return QFileInfo::exists(p); });
  }));
  EXPECT_TRUE(QFileInfo::exists(recent));
  EXPECT_TRUE(eventually([&] { return pane->usageLabel()->text() == QStringLiteral("录音占用：3 MB"); }))
      << pane->usageLabel()->text().toStdString();
  EXPECT_EQ(pane->retentionPicker()->currentText(), QStringLiteral("30 天"));
}

// Periods that expire nothing now are applied at once, without a question.
TEST_F(RecordingExportSettingsPaneTest, aPeriodThatExpiresNothingIsAppliedWithoutAsking) {
  const QString recent = finishedMeetingWithAudio(QStringLiteral("本周例会"), 2);
  loadMeetings();
  auto pane = openPane();
  const struct {
    const char* title;
    RetentionPolicy policy;
  } choices[] = {{"90 天", RetentionPolicy::days90},
                 {"30 天", RetentionPolicy::days30},
                 {"永久", RetentionPolicy::forever}};
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.title);
    choose(*pane->retentionPicker(), QString::fromUtf8(choice.title));
    EXPECT_TRUE(eventually([&] { return model().retentionPolicy() == choice.policy; }));
    EXPECT_EQ(pane->retentionConfirmation(), nullptr);
    EXPECT_EQ(pane->retentionPicker()->currentText(), QString::fromUtf8(choice.title));
  }
  EXPECT_TRUE(QFileInfo::exists(recent));
}

// The folder row: "未设置" until a folder is chosen; a cancelled panel changes nothing; a folder
// that cannot be remembered says why and keeps the last one; a long name stays on one line,
// shortened in the middle.
TEST_F(RecordingExportSettingsPaneTest, theFolderRowFollowsTheFolderPanel) {
  QTemporaryDir parent;
  const QString longName = QStringLiteral("会议资料导出-") + QString(60, QLatin1Char('x')) +
                           QStringLiteral("-结尾");
  ASSERT_TRUE(QDir(parent.path()).mkdir(longName));
  std::optional<QString> panelAnswer;
  model().setExportFolderChooser([&]() -> QCoro::Task<std::optional<QString>> { co_return panelAnswer; });
  auto pane = openPane();
  ElidedLabel& row = *pane->folderLabel();
  EXPECT_EQ(row.fullText(), QStringLiteral("导出文件夹：未设置"));

  panelAnswer = parent.filePath(longName);
  pane->chooseFolderButton()->click();
  EXPECT_TRUE(eventually([&] { return row.fullText() == QStringLiteral("导出文件夹：") + longName; }));
  EXPECT_EQ(model().errorMessage(), std::nullopt);
  EXPECT_EQ(resolveExportFolderBookmark(QSettings()), QDir::cleanPath(parent.filePath(longName)));
  EXPECT_TRUE(row.text().startsWith(QStringLiteral("导出文件夹：会议")));
  EXPECT_TRUE(row.text().endsWith(QStringLiteral("结尾")));
  EXPECT_TRUE(row.text().contains(QChar(0x2026)));
  EXPECT_LE(row.fontMetrics().horizontalAdvance(row.text()), row.contentsRect().width());
  saveShot(*pane, QStringLiteral("recording-export"));

  // A cancelled panel, then one whose folder cannot be remembered: the second's error comes
  // after anything the first did, and is the only one.
  QSignalSpy errors(&model(), &AppModel::errorMessageChanged);
  panelAnswer = std::nullopt;
  pane->chooseFolderButton()->click();
  panelAnswer = parent.filePath(QStringLiteral("不存在"));
  pane->chooseFolderButton()->click();
  ASSERT_TRUE(eventually([&] { return model().errorMessage().has_value(); }));
  EXPECT_TRUE(model().errorMessage()->startsWith(QStringLiteral("保存导出文件夹失败：")));
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(row.fullText(), QStringLiteral("导出文件夹：") + longName);
  EXPECT_EQ(resolveExportFolderBookmark(QSettings()), QDir::cleanPath(parent.filePath(longName)));
}

} // namespace
} // namespace tov
