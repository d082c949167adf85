/*
 * Drives the outline tab and the live outline panel over a seeded database and a real application
 * model, with a local HTTP server standing in for the model service where text is generated. Tests
 * store an outline, then read the outcome from child widgets found by object name, from signals
 * and from the accessors. The tab follows the store by itself and is updated later, so its tests
 * wait with test::eventually before they look. The live panel is handed its snapshot and outline
 * by the test and can be read right after.
 */
#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Outline/LiveOutlinePanel.h"
#include "ColloquayMac/Outline/OutlineListView.h"
#include "ColloquayMac/Outline/OutlineTab.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Sql/Transaction.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/TovEngine/MeetingChainSupport.h"
#include "tests/support/TestHttpServer.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;

// The seeded home's meeting "周一产品例会" (three segments, finished) under the application
// model, as the application builds it over the home's data folder.
class OutlineViewsTest : public ::testing::Test {
protected:
  // The home's own database is closed before the environment opens one over the same data. make()
  // takes no path, so the home must already be set up, and the model comes last because it is
  // built from the environment.
  void SetUp() override {
    m_home.closeDatabase();
    m_environment = AppEnvironment::make();
    m_model = std::make_unique<AppModel>(*m_environment);
  }
  // Runs after the test body has returned, so the tabs and panels, which are locals there, are
  // already gone when the environment and the model go.
  void TearDown() override {
    m_environment.reset();
    test::releaseModel(m_model);
  }

  AppDatabase& database() { return *m_environment->engine->database(); }
  // Reads the store anew on each call, so a snapshot taken earlier does not change with later
  // writes.
  MeetingSnapshot weekly() { return *database().fetchMeetingSnapshot(m_home.weekly.id); }
  QString segmentText(int index) { return weekly().segments.at(index).text; }

  // An outline that took in the first `processed` segments, with one topic at 1:00 or none.
  void storeOutline(int processed, OutlineStatus status, const QString& lastError = {},
                    bool withTopic = true) {
    // `processed` may be at most 3, the number of segments in the seeded meeting, because the loop
    // below indexes them directly.
    OutlineState state = OutlineState::empty();
    const MeetingSnapshot snapshot = weekly();
    // The ids come from the stored segments, so the coverage shown is real: `processed` = 2 reads
    // as 2/3 in the tab.
    for (int i = 0; i < processed; ++i)
      state.processedSegmentIDs.insert(snapshot.segments.at(i).id);
    // The fixed id lets a test find the topic's row, and the 60'000 ms (1:00) is the value that a
    // click on that row must report.
    if (withTopic)
      state.nodes.append(OutlineNode{QStringLiteral("on-0000000000000001"),
                                     QStringLiteral("上周进度"), 60'000,
                                     {QStringLiteral("设计稿已交付")}});
    database().saveOutline(m_home.weekly.id, state, status, lastError, std::nullopt,
                           QStringLiteral("test-model"), QDateTime::currentDateTimeUtc());
  }

  // Declared first so that it is built before the environment and the model and destroyed after
  // them.
  test::SeededHome m_home;
  std::optional<AppEnvironment> m_environment;
  std::unique_ptr<AppModel> m_model;
};

// Gives the label's text even while the label is hidden, so a test that cares whether the user
// sees it must check isVisible() as well.
QString statusOf(const OutlineTab& tab) {
  return tab.findChild<QLabel*>(QStringLiteral("outlineStatus"))->text();
}

// Lists the tab's own buttons in the order findChildren gives, which the expected lists rely on.
// The search goes through all descendants, so buttons whose window is a message box, such as those
// of the regenerate confirmation, are left out; isVisibleTo drops the ones hidden inside the tab.
QStringList buttonsOf(const OutlineTab& tab) {
  QStringList texts;
  for (const QPushButton* button : tab.findChildren<QPushButton*>())
    if (button->isVisibleTo(&tab) && button->parentWidget() != nullptr &&
        !qobject_cast<QMessageBox*>(button->window()))
      texts.append(button->text());
  return texts;
}

TEST_F(OutlineViewsTest, TabWaitsForItsOutlineThenOffersTheSettingsWithoutAModelService) {
  OutlineTab tab(*m_model, weekly());
  tab.resize(600, 400);
  tab.show();
  // Before the subscription's first value: only the small indicator.
  EXPECT_TRUE(tab.findChild<BusyIndicator*>(QStringLiteral("outlineLoading"))->isVisible());
  EXPECT_FALSE(tab.findChild<QLabel*>(QStringLiteral("outlineStatus"))->isVisible());

  // The first value arrives through the event loop, so the checks above see the waiting state and
  // those below the settled one.
  ASSERT_TRUE(test::eventually([&] { return tab.isLoaded(); }));
  // Loaded and having an outline are separate: the wait ends here with the answer that none is
  // stored.
  EXPECT_FALSE(tab.outline());
  EXPECT_EQ(statusOf(tab), QStringLiteral("尚未配置大模型服务"));
  EXPECT_EQ(buttonsOf(tab), QStringList{QStringLiteral("打开设置")});
  EXPECT_EQ(tab.findChild<QLabel*>(QStringLiteral("outlinePlaceholderTitle"))->text(),
            QStringLiteral("配置大模型服务后可生成大纲"));
  // One message says it: the placeholder, with the header's line, which would repeat it,
  // left out.
  EXPECT_TRUE(tab.findChild<QWidget*>(QStringLiteral("outlinePlaceholder"))->isVisible());
  EXPECT_FALSE(tab.findChild<QLabel*>(QStringLiteral("outlineStatus"))->isVisible());
  // A spy records only what is emitted after it is made, so it has to come before the click.
  QSignalSpy settings(&tab, &OutlineTab::settingsRequested);
  tab.findChild<QPushButton*>(QStringLiteral("openSettingsButton"))->click();
  EXPECT_EQ(settings.size(), 1);
  EXPECT_FALSE(m_model->errorMessage());
}

// An outline that stopped before its first topic: the placeholder shows, and the header's
// line still says how far the outline got and why it stopped, which nothing else shows.
TEST_F(OutlineViewsTest, AStoppedOutlineWithoutTopicsStillSaysWhyOverThePlaceholder) {
  // One of three segments, with an error and no topic. The missing topic keeps the placeholder up,
  // and the two segments left are why completing is offered beside regenerating.
  storeOutline(1, OutlineStatus::partial, QStringLiteral("网络超时"), false);
  OutlineTab tab(*m_model, weekly());
  tab.resize(600, 400);
  tab.show();
  ASSERT_TRUE(test::eventually([&] { return tab.isLoaded(); }));
  EXPECT_TRUE(tab.findChild<QWidget*>(QStringLiteral("outlinePlaceholder"))->isVisible());
  EXPECT_EQ(tab.findChild<QLabel*>(QStringLiteral("outlinePlaceholderTitle"))->text(),
            QStringLiteral("点「生成大纲」按全部转写整理话题"));
  EXPECT_EQ(statusOf(tab), QStringLiteral("已覆盖 1/3 段转写（网络超时）"));
  EXPECT_TRUE(tab.findChild<QLabel*>(QStringLiteral("outlineStatus"))->isVisible());
  EXPECT_EQ(buttonsOf(tab), (QStringList{QStringLiteral("补完大纲"), QStringLiteral("重新生成")}));
}

// An outline the store cannot read (a status this version does not know) fails the tab's
// stream: the tab stops waiting, the message comes up once, and the tab no longer follows (a
// later good outline reports nothing and is not shown).
TEST_F(OutlineViewsTest, AnUnreadableOutlineEndsTheWaitAndReportsOnce) {
  // Written as plain SQL because storeOutline takes an OutlineStatus and so cannot produce an
  // unknown one. The row is in place before the tab exists, so the tab's first read already meets
  // it.
  database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("INSERT INTO outlineState (id, createdAt, updatedAt, deviceID, "
                              "meetingID, modelName, memory, processedSegmentIDsJSON, status, "
                              "lastError) VALUES ('BROKEN', '2025-01-01 00:00:00.000', "
                              "'2025-01-01 00:00:00.000', 'DEVICE-TEST', ?, 'm', '', '[]', "
                              "'no-such-status', '')"),
               m_home.weekly.id);
  });
  OutlineTab tab(*m_model, weekly());
  tab.resize(600, 400);
  tab.show();
  ASSERT_TRUE(test::eventually([&] { return m_model->errorMessage().has_value(); }));
  EXPECT_TRUE(m_model->errorMessage()->startsWith(QStringLiteral("读取大纲失败：")))
      << m_model->errorMessage()->toStdString();
  // Here isLoaded() says that the wait is over, not that an outline was read.
  EXPECT_TRUE(tab.isLoaded());
  EXPECT_FALSE(tab.findChild<BusyIndicator*>(QStringLiteral("outlineLoading"))->isVisible());

  // Cleared so that a second report from the old tab would be noticed below.
  m_model->setErrorMessage(std::nullopt);
  // The unreadable row goes first, so the good outline stored next is the meeting's only one.
  database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("DELETE FROM outlineState WHERE meetingID = ?"), m_home.weekly.id);
  });
  storeOutline(1, OutlineStatus::complete);
  // The old tab is expected to show nothing, which cannot be waited for. A second tab serves as
  // the signal instead: once it has the outline, the store is known to deliver it, and
  // processEvents then lets pending events reach the old tab before it is checked.
  OutlineTab fresh(*m_model, weekly());
  ASSERT_TRUE(test::eventually([&] { return fresh.outline().has_value(); }));
  QApplication::processEvents();
  EXPECT_EQ(m_model->errorMessage(), std::nullopt);
  EXPECT_FALSE(tab.outline());
}

TEST_F(OutlineViewsTest, CompletingAndRegeneratingReachTheOutlineRunner) {
  REQUIRE_SERVICE(test::Service::secretService);
  test::TestHttpServer server;
  // The same reply serves both runs. It names a topic other than the stored one, so the title
  // tells whether the old topic was kept or replaced.
  server.answer(
      [](const test::TestHttpServer::Request& request) {
        return request.chatText().contains(QStringLiteral("<colloquay-outline>"));
      },
      test::Reply::chatCompletion(QStringLiteral("<colloquay-outline>\n- 发布计划\n  - 张三负责\n"
                                                 "</colloquay-outline>")));
  (void)test::saveLoopbackModel(database(), m_environment->engine->credentials(), server.url(),
                                QStringLiteral("sk-outline-tab"));
  // The model was built in SetUp, before this service was saved, so it has to read the
  // configurations again before the tab is made.
  m_model->refreshProviderConfigs();
  storeOutline(2, OutlineStatus::partial);
  // The first and last texts tell the two requests apart: completing must send the last and not
  // the first, while regenerating must send the first too. The middle segment proves nothing,
  // since it may go along as context.
  const QString firstSegment = segmentText(0);
  const QString lastSegment = segmentText(2);

  OutlineTab tab(*m_model, weekly());
  QSignalSpy jumps(&tab, &OutlineTab::jumpRequested);
  tab.resize(600, 400);
  tab.show();
  ASSERT_TRUE(test::eventually([&] { return tab.isLoaded(); }));
  EXPECT_EQ(statusOf(tab), QStringLiteral("已覆盖 2/3 段转写"));
  // Over the topics the header's line tells how far they reach.
  EXPECT_TRUE(tab.findChild<QLabel*>(QStringLiteral("outlineStatus"))->isVisible());
  EXPECT_FALSE(tab.findChild<QWidget*>(QStringLiteral("outlinePlaceholder"))->isVisible());
  EXPECT_EQ(buttonsOf(tab), (QStringList{QStringLiteral("补完大纲"), QStringLiteral("重新生成")}));
  // Drawn as buttons, with a frame, like the notes tab's (not as text that looks like a label).
  for (const QString& name : {QStringLiteral("completeOutlineButton"), QStringLiteral("regenerateOutlineButton")}) {
    const auto* button = tab.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isFlat()) << name.toStdString();
    EXPECT_FALSE(button->autoDefault()) << name.toStdString();
  }
  QWidget* topic = tab.list()->rowFor(QStringLiteral("on-0000000000000001"));
  ASSERT_NE(topic, nullptr);
  QTest::mouseClick(topic, Qt::LeftButton);
  // Stops the test if no jump was recorded, because the next line reads the first entry.
  ASSERT_EQ(jumps.size(), 1);
  EXPECT_EQ(jumps.at(0).at(0).value<std::int64_t>(), 60'000);

  // "补完大纲": only what the outline has not taken in yet (with one segment of context).
  tab.findChild<QPushButton*>(QStringLiteral("completeOutlineButton"))->click();
  // Requests are counted from the server's start and stay in its list, so completing is number 0
  // and regenerating, further down, is number 1.
  ASSERT_TRUE(server.waitForRequests(1, 20s));
  EXPECT_TRUE(server.requests().at(0).chatText().contains(lastSegment));
  EXPECT_FALSE(server.requests().at(0).chatText().contains(firstSegment));
  // A request that has arrived is not yet a stored outline, so the test waits until the tab itself
  // shows the complete status.
  ASSERT_TRUE(test::eventually(
      [&] { return tab.outline() && tab.outline()->status == OutlineStatus::complete; }, 20s));
  EXPECT_EQ(tab.outline()->state.nodes.first().title, QStringLiteral("上周进度"));  // kept
  EXPECT_EQ(statusOf(tab), QStringLiteral("已覆盖全部转写"));
  // With nothing left to take in, the button for completing goes away and regenerating remains.
  EXPECT_EQ(buttonsOf(tab), QStringList{QStringLiteral("重新生成")});

  // "重新生成" asks first; "取消" changes nothing.
  tab.findChild<QPushButton*>(QStringLiteral("regenerateOutlineButton"))->click();
  // The click returns while the box is still open, which lets the test press its buttons. The
  // pointer is asked for again after each opening instead of being kept.
  QMessageBox* confirmation = tab.regenerateConfirmation();
  ASSERT_NE(confirmation, nullptr);
  EXPECT_EQ(confirmation->text(), QStringLiteral("现有大纲会被清空，按全部转写重新整理。"));
  confirmation->findChild<QPushButton*>(QStringLiteral("cancelRegenerateButton"))->click();

  // "清空并重新生成": the stored outline is cleared and the whole transcript organised.
  tab.findChild<QPushButton*>(QStringLiteral("regenerateOutlineButton"))->click();
  ASSERT_NE(tab.regenerateConfirmation(), nullptr);
  tab.regenerateConfirmation()
      ->findChild<QPushButton*>(QStringLiteral("confirmRegenerateButton"))
      ->click();
  ASSERT_TRUE(server.waitForRequests(2, 20s));
  EXPECT_TRUE(server.requests().at(1).chatText().contains(firstSegment));
  // The status was already complete from the first run, so waiting for it alone could end at once
  // on the old outline. A single topic with the reply's title appears only once the old one was
  // cleared and the new one stored.
  ASSERT_TRUE(test::eventually(
      [&] {
        return tab.outline() && tab.outline()->status == OutlineStatus::complete &&
               tab.outline()->state.nodes.size() == 1 &&
               tab.outline()->state.nodes.first().title == QStringLiteral("发布计划");
      },
      20s));
  // The confirmed one came after the cancelled one: only it asked.
  EXPECT_EQ(server.requests().size(), 2) << "the cancelled confirmation asked too";
  EXPECT_FALSE(m_model->errorMessage());
  test::saveShot(tab, QStringLiteral("outline-tab"));
}

TEST_F(OutlineViewsTest, LivePanelShowsCoverageOrTheStopAndMarksANewTopic) {
  LiveOutlinePanel panel(*m_model, m_home.weekly.id);
  QSignalSpy jumps(&panel, &LiveOutlinePanel::jumpRequested);
  panel.resize(320, 400);
  panel.show();
  // Before it is given an outline the panel has no status line, just the placeholder.
  EXPECT_FALSE(panel.statusText());
  EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("outlinePlaceholderTitle"))->text(),
            QStringLiteral("话题会随讨论逐步出现"));
  EXPECT_TRUE(panel.findChild<QWidget*>(QStringLiteral("outlinePlaceholder"))->isVisible());

  storeOutline(2, OutlineStatus::running);
  // The snapshot brings the total of three segments and the outline the two taken in; together
  // they make the 2/3 below.
  panel.setSnapshot(weekly());
  std::optional<StoredOutline> outline = database().fetchStoredOutline(m_home.weekly.id);
  panel.setOutline(outline);
  EXPECT_EQ(panel.statusText(), QStringLiteral("已覆盖 2/3 段转写"));
  EXPECT_FALSE(panel.list()->highlightedID());  // the first topics shown are not new

  // Added to the copy in memory and not to the store, so what the panel shows next comes from
  // setOutline. The time differs from the first topic's 60'000, so the jump proves which row was
  // clicked.
  outline->state.nodes.append(OutlineNode{QStringLiteral("on-0000000000000002"),
                                          QStringLiteral("发布计划"), 62'000, {}});
  panel.setOutline(outline);
  // A topic counts as new against the outline shown before it, so the earlier setOutline call is
  // needed for this highlight.
  EXPECT_EQ(panel.list()->highlightedID(), QStringLiteral("on-0000000000000002"));
  QTest::mouseClick(panel.list()->rowFor(QStringLiteral("on-0000000000000002")), Qt::LeftButton);
  ASSERT_EQ(jumps.size(), 1);
  EXPECT_EQ(jumps.at(0).at(0).value<std::int64_t>(), 62'000);
  test::saveShot(panel, QStringLiteral("live-outline"));

  // Coverage is still 2 of 3, yet a partial status with an error replaces it by the reason for the
  // stop. The tab words the same state differently, with coverage first and the error in brackets.
  outline->status = OutlineStatus::partial;
  outline->lastError = QStringLiteral("网络超时");
  panel.setOutline(outline);
  EXPECT_EQ(panel.statusText(), QStringLiteral("大纲已停止：网络超时"));
}

} // namespace
} // namespace tov
