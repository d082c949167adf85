// The rename and recording-deletion sheets as the main window opens them from a meeting's
// "更多" menu, over the real store, track files and player.

#include "ColloquayMac/Meeting/DeleteRecordingSheet.h"
#include "ColloquayMac/Meeting/RenameMeetingSheet.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovCore/Knowledge/MeetingTitleRules.h"
#include "TovEngine/MeetingPlayer.h"
#include "tests/ColloquayMac/Views/MeetingPageTestSupport.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace tov {
namespace {

using namespace tov::test;

class MeetingSheets : public MeetingPageTest {
protected:
  void SetUp() override {
    QCoreApplication::setOrganizationName(QStringLiteral("Colloquay"));
    QCoreApplication::setApplicationName(QStringLiteral("Colloquay"));
    storeConsent(true);
    MeetingPageTest::SetUp();
  }
  void TearDown() override {
    m_content.reset();
    MeetingPageTest::TearDown();
    storeConsent(false);
  }

  // The main window's content on the meeting's page, its snapshot there.
  MeetingDetailView& showPage(const MeetingRecord& meeting) {
    loadMeetings();
    m_content = std::make_unique<ContentView>(model());
    m_content->resize(1100, 720);
    m_content->show();
    model().setSidebarSelections({SidebarItem::meeting(meeting.id)});
    auto* page = qobject_cast<MeetingDetailView*>(m_content->page());
    EXPECT_NE(page, nullptr);
    EXPECT_TRUE(eventually([&] { return page->snapshot().has_value(); }));
    return *page;
  }
  static void choose(MeetingDetailView& page, const QString& item) {
    for (QAction* action : page.moreMenu().actions())
      if (action->text().startsWith(item)) {
        ASSERT_TRUE(action->isEnabled()) << item.toStdString();
        action->trigger();
        return;
      }
    FAIL() << "no item " << item.toStdString();
  }
  // The sheet closed and deleted (the window opens a new one only after that).
  template <class Sheet>
  [[nodiscard]] bool isGone() const {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return m_content->findChild<Sheet*>() == nullptr;
  }
  template <class Sheet>
  [[nodiscard]] Sheet* openSheet() const {
    Sheet* sheet = m_content->findChild<Sheet*>();
    return sheet && sheet->isVisible() ? sheet : nullptr;
  }

  std::unique_ptr<ContentView> m_content;
};

// The rename sheet stores the title trimmed, as set by hand, and closes; a blank title
// keeps it open without a word; Esc closes it without saving.
TEST_F(MeetingSheets, renameStoresTheTrimmedTitleAsSetByHand) {
  MeetingDetailView& page = showPage(m_home.weekly);
  struct Case {
    const char* name;
    QString typed;
    int key;
    bool closes;
    QString stored;
  };
  const Case cases[] = {
      {"spaces only", QStringLiteral("   "), Qt::Key_Return, false, QStringLiteral("周一产品例会")},
      {"Esc", QStringLiteral("别的名字"), Qt::Key_Escape, true, QStringLiteral("周一产品例会")},
      {"spaces around", QStringLiteral("  周会复盘  "), Qt::Key_Return, true, QStringLiteral("周会复盘")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!openSheet<RenameMeetingSheet>())
      choose(page, QStringLiteral("重命名…"));
    RenameMeetingSheet* sheet = openSheet<RenameMeetingSheet>();
    ASSERT_NE(sheet, nullptr);
    sheet->titleField().setText(c.typed);
    EXPECT_EQ(sheet->saveButton().isEnabled(), !c.typed.trimmed().isEmpty());
    QTest::keyClick(&sheet->titleField(), static_cast<Qt::Key>(c.key));
    EXPECT_TRUE(eventually([&] { return isGone<RenameMeetingSheet>() == c.closes; }));
    EXPECT_EQ(model().renameRequest().has_value(), !c.closes);
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(database().fetchMeeting(m_home.weekly.id)->title, c.stored);
  }
  EXPECT_EQ(database().fetchMeeting(m_home.weekly.id)->titleSource, MeetingTitleSource::manual);
  EXPECT_TRUE(eventually([&] {
    return page.findChild<WrappingText*>("meetingTitle")->toPlainText() == QStringLiteral("周会复盘");
  }));
}

// Whether `text` is laid out as it is shown: no line runs past the view's right edge, and the
// lines fill the view's height, with no blank gap under them.
::testing::AssertionResult laidOutAsShown(const WrappingText& text) {
  const int width = text.viewport()->width();
  const QTextDocument& document = *text.document();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextLayout& lines = *block.layout();
    for (int index = 0; index < lines.lineCount(); ++index) {
      const QTextLine line = lines.lineAt(index);
      if (line.x() + line.naturalTextWidth() > width + 0.5)
        return ::testing::AssertionFailure()
               << "line " << index << " ends at " << line.x() + line.naturalTextWidth()
               << " in a view " << width << " wide";
    }
  }
  const int linesHeight = int(std::ceil(document.size().height()));
  if (linesHeight != text.viewport()->height())
    return ::testing::AssertionFailure()
           << "lines " << linesHeight << " tall in a view " << text.viewport()->height() << " tall";
  return ::testing::AssertionSuccess();
}

// A long title on the page is laid out at the width its view has, whatever width the page
// asked it for first, and again when the window's width changes.
TEST_F(MeetingSheets, aLongTitleIsLaidOutAtTheWidthItIsShown) {
  struct Case {
    const char* name;
    QString title;
  };
  const Case cases[] = {
      {"words", QStringLiteral("Quarterly budget review ").repeated(9).left(200)},
      {"Chinese", QStringLiteral("季度预算复盘与下季度排期讨论").repeated(15).left(200)},
      {"one run", QString(255, u'W')},
  };
  database().renameMeeting(m_home.weekly.id, cases[0].title, MeetingTitleSource::manual, now());
  auto* shown = showPage(m_home.weekly).findChild<WrappingText*>("meetingTitle");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    database().renameMeeting(m_home.weekly.id, c.title, MeetingTitleSource::manual, now());
    ASSERT_TRUE(eventually([&] { return shown->toPlainText() == c.title; }));
    for (const int width : {1100, 900, 1300}) {
      SCOPED_TRACE(width);
      m_content->resize(width, 720);
      EXPECT_TRUE(eventually([&] { return bool(laidOutAsShown(*shown)); }))
          << laidOutAsShown(*shown).message();
      EXPECT_GE(shown->height(), 2 * shown->fontMetrics().height()) << "the title is one line";
    }
  }
}

// Deleting the recording from the page: with "先导出原音频" the save panel proposes the
// model's name and the sheet waits, inert, while it is up; cancelled, nothing goes; chosen,
// the copy is written, the tracks go and the page's bar says "录音已清理".
TEST_F(MeetingSheets, deletingTheRecordingExportsFirstWhenAskedAndEmptiesTheBar) {
  writeTracks(m_home.weekly);
  MeetingDetailView& page = showPage(m_home.weekly);
  ASSERT_TRUE(eventually([&] { return model().player().isReady(); }));
  const QString track = micTrack(m_home.weekly);
  QTemporaryDir exports;
  const QString copy = exports.filePath(QStringLiteral("副本.m4a"));

  for (const bool chooses : {false, true}) {
    SCOPED_TRACE(chooses ? "a place chosen" : "the panel cancelled");
    choose(page, QStringLiteral("删除录音…"));
    DeleteRecordingSheet* sheet = openSheet<DeleteRecordingSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->exportFirst().isChecked());
    sheet->exportFirst().setChecked(true);
    sheet->deleteButton().click();

    QFileDialog* panel = nullptr;
    ASSERT_TRUE(eventually([&] {
      panel = sheet->findChild<QFileDialog*>(QStringLiteral("audioExportPanel"));
      return panel && panel->isVisible();
    }));
    const PendingRecordingDeletion pending = *model().pendingRecordingDeletion();
    EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName(),
              AppModel::suggestedAudioExportFileName(pending));
    EXPECT_EQ(sheet->busyText(), QStringLiteral("正在导出…"));
    EXPECT_FALSE(sheet->exportFirst().isEnabled());
    EXPECT_FALSE(sheet->cancelButton().isEnabled());
    EXPECT_FALSE(sheet->deleteButton().isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());

    if (chooses) {
      panel->selectFile(copy);
      static_cast<QDialog*>(panel)->accept();
    } else {
      panel->reject();
    }
    ASSERT_TRUE(eventually([&] { return isGone<DeleteRecordingSheet>(); }));
    EXPECT_EQ(model().pendingRecordingDeletion(), std::nullopt);
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(QFileInfo::exists(track), !chooses);
    EXPECT_EQ(QFileInfo(copy).size() > 1000, chooses);
  }
  EXPECT_TRUE(eventually([&] { return page.playerBar().messageText() == QStringLiteral("录音已清理"); }));
  EXPECT_EQ(page.moreButton().toolTip(), QStringLiteral("录音已清理"));
}

// Without the copy no panel is asked for and the sheet reads "正在删除…" while it works;
// "取消" drops the request and deletes nothing.
TEST_F(MeetingSheets, cancellingDeletesNothingAndDeletingWithoutACopyAsksNoPanel) {
  writeTracks(m_home.weekly);
  MeetingDetailView& page = showPage(m_home.weekly);
  const QString track = micTrack(m_home.weekly);

  choose(page, QStringLiteral("删除录音…"));
  DeleteRecordingSheet* sheet = openSheet<DeleteRecordingSheet>();
  ASSERT_NE(sheet, nullptr);
  sheet->cancelButton().click();
  EXPECT_TRUE(eventually([&] { return isGone<DeleteRecordingSheet>(); }));
  EXPECT_EQ(model().pendingRecordingDeletion(), std::nullopt);
  EXPECT_TRUE(QFileInfo::exists(track));

  choose(page, QStringLiteral("删除录音…"));
  sheet = openSheet<DeleteRecordingSheet>();
  ASSERT_NE(sheet, nullptr);
  QStringList busyTexts;
  QObject::connect(&model(), &AppModel::isDeletingRecordingChanged, sheet, [&] {
    if (model().isDeletingRecording())
      busyTexts << sheet->busyText();
  });
  sheet->deleteButton().click();
  ASSERT_TRUE(eventually([&] { return isGone<DeleteRecordingSheet>(); }));
  EXPECT_EQ(busyTexts, QStringList{QStringLiteral("正在删除…")});
  EXPECT_EQ(m_content->findChild<QFileDialog*>(), nullptr);
  EXPECT_FALSE(QFileInfo::exists(track));
}

} // namespace
} // namespace tov
