// A meeting's page and its player bar over a seeded home: the real store and its change
// streams, the model's one player over real track files written at test time.

#include "ColloquayMac/Meeting/MeetingDetailView.h"
#include "ColloquayMac/Meeting/PlayerBar.h"
#include "ColloquayMac/Notes/NotesPanel.h"
#include "ColloquayMac/Recording/TranscriptList.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "TovCore/Meeting/CleanupPolicy.h"
#include "TovCore/Meeting/ClockText.h"
#include "TovEngine/AudioCleanupService.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/MeetingPlayer.h"
#include "TovEngine/Recording/RecordingPhase.h"
#include "TovCore/Support/StoredDate.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "tests/ColloquayMac/Views/MeetingPageTestSupport.h"
#include "tests/ColloquayMac/Views/RecordingTestSupport.h"
#include "tests/ColloquayMac/Views/ShownText.h"
#include "tests/TovEngine/ScriptedPlaybackPort.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStackedLayout>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace tov {
namespace {

using namespace tov::test;

// Without a tab chosen, a completed meeting opens on its notes and any other on its
// transcript; the header follows the meeting's status as the store changes it.
TEST_F(MeetingPageTest, showsTheTabAndHeaderItsStatusCallsFor) {
  MeetingDetailView& view = open(m_home.weekly);
  EXPECT_EQ(view.findChild<WrappingText*>("meetingTitle")->toPlainText(), QStringLiteral("周一产品例会"));
  EXPECT_FALSE(view.findChild<QLabel*>("importedBadge")->isVisibleTo(&view));

  struct Case {
    const char* status;
    DetailTab tab;
    const char* checked;
    const char* layer;
    const char* statusText;
    bool notice;
    bool exportEnabled;
  };
  const Case cases[] = {
      {"completed", DetailTab::notes, "notesTab", "notesLayer", "已完成", false, true},
      {"interrupted", DetailTab::transcript, "transcriptTab", "transcriptLayer", "已中断", true, true},
      {"finishing", DetailTab::transcript, "transcriptTab", "transcriptLayer", "转写收尾中", false, true},
      {"recording", DetailTab::transcript, "transcriptTab", "transcriptLayer", "录音中", false, false},
      {"completed", DetailTab::notes, "notesTab", "notesLayer", "已完成", false, true},
  };
  // The tabs are the shared segmented control.
  EXPECT_NE(qobject_cast<SegmentedPicker*>(view.findChild<QPushButton*>("notesTab")->parentWidget()),
            nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    setStatus(m_home.weekly, c.status);
    ASSERT_TRUE(eventually([&] { return view.findChild<QLabel*>("meetingMeta")->text().endsWith(c.statusText); }));
    EXPECT_TRUE(view.findChild<QLabel*>("meetingMeta")->text().contains(QStringLiteral("麦克风 + 电脑声音")));
    EXPECT_EQ(view.shownTab(), c.tab);
    EXPECT_EQ(checkedTab(view), c.checked);
    EXPECT_EQ(currentLayer(view)->objectName(), c.layer);
    EXPECT_EQ(view.findChild<QLabel*>("interruptedNotice")->isVisibleTo(&view), c.notice);
    EXPECT_EQ(view.exportButton().isEnabled(), c.exportEnabled);
  }
}

// A meeting of the on-device service in a language its engine has no model for says on its
// page, beside its status, that it was not transcribed, and points to the settings; not once
// its chunks are all transcribed (done before the language changed), nor once the language is
// one the engine takes.
TEST(MeetingPageLanguage, aMeetingLeftUntranscribedSaysSoOnItsPage) {
  REQUIRE_SERVICE(Service::secretService);
  if (!LocalSpeech::defaultEngine())
    GTEST_SKIP() << "the English speech model (pocketsphinx-en-us) is not installed";
  RecordingModel app;
  app.start(false);
  const EngineEnvironment& engine = *app.model->environment().engine;
  const std::optional<QString> local = LocalTranscriptionUI::localConfigID(app.model->transcriptionConfigs());
  ASSERT_TRUE(local) << "on-device transcription is set up at start where its model is installed";
  const QString meetingID = app.home.weekly.id;
  app.database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE meeting SET providerConfigID = ? WHERE id = ?"), *local, meetingID);
  });
  int settingsOpened = 0;
  MeetingDetailView view(*app.model, meetingID, [&] { ++settingsOpened; });
  view.resize(900, 640);
  view.show();
  ASSERT_TRUE(eventually([&] { return view.snapshot().has_value(); }));
  auto* notice = view.findChild<QWidget*>("untranscribedNotice");
  ASSERT_NE(notice, nullptr);

  struct Case {
    const char* what;
    const char* language;
    const char* chunkStatus;  // of the first chunks, as stored
    ChunkStatus status;
    bool untranscribed;
    bool told;
  };
  const Case cases[] = {
      {"Chinese, transcribed before", "zh_CN", "done", ChunkStatus::done, true, false},
      {"Chinese, a chunk refused", "zh_CN", "failed", ChunkStatus::failed, true, true},
      {"English", "en_US", "failed", ChunkStatus::failed, false, false},
      {"Chinese again", "zh_CN", "failed", ChunkStatus::failed, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.database().write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE audioChunk SET status = ? WHERE meetingID = ? AND \"index\" = 0"),
                 QString::fromLatin1(c.chunkStatus), meetingID);
    });
    ASSERT_TRUE(LocalTranscriptionUI::setLanguage(QString::fromLatin1(c.language), *local, engine));
    app.model->refreshProviderConfigs();
    ASSERT_TRUE(eventually([&] {
      const QList<AudioChunkRecord>& chunks = view.snapshot()->chunks;
      const bool delivered = std::any_of(chunks.cbegin(), chunks.cend(), [&](const AudioChunkRecord& chunk) {
        return chunk.index == 0 && chunk.status == c.status;
      });
      return delivered && view.untranscribed() == c.untranscribed;
    }));
    EXPECT_EQ(notice->isVisibleTo(&view), c.told);
  }
  EXPECT_EQ(test::shownText(*view.findChild<QLabel*>("untranscribedText")),
            QStringLiteral("该语言暂不支持本机转写，这场录音没有转成文字"));
  QTest::mouseClick(notice->findChild<QPushButton*>("openSettingsForLanguage"), Qt::LeftButton);
  EXPECT_EQ(settingsOpened, 1);
}

// A title of one word as long as an imported file's name wraps inside the word: the page
// keeps its width and asks for no more, and the title is shown whole.
TEST_F(MeetingPageTest, aTitleOfOneLongWordWrapsWithoutWideningThePage) {
  MeetingDetailView& view = open(m_home.weekly);
  const QString title(255, u'W');
  database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE meeting SET title = ? WHERE id = ?"), title, m_home.weekly.id);
  });
  ASSERT_TRUE(eventually([&] { return view.snapshot() && view.snapshot()->meeting.title == title; }));
  auto* shown = view.findChild<QWidget*>("meetingTitle");
  view.layout()->activate();
  EXPECT_LE(view.minimumSizeHint().width(), 900);
  EXPECT_EQ(view.width(), 900);
  EXPECT_LE(shown->geometry().right(), view.width());
  auto* text = qobject_cast<WrappingText*>(shown);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->toPlainText(), title);
  EXPECT_TRUE(eventually([&] { return shown->height() >= 2 * shown->fontMetrics().height(); }))
      << "the word was not broken";
}

// A focus request is taken only by the page of its meeting: it sets the tab, a jump only
// with a time, and is cleared; another meeting's request stays for that meeting's page.
TEST_F(MeetingPageTest, takesOnlyTheFocusRequestsOfItsMeeting) {
  MeetingDetailView& view = open(m_home.weekly);
  struct Case {
    const char* name;
    DetailFocus focus;
    DetailTab tab;
    std::optional<std::int64_t> jumpMs;
    bool cleared;
  };
  const Case cases[] = {
      {"another meeting", {m_home.interview.id, DetailTab::transcript, 30'000}, DetailTab::notes, std::nullopt, false},
      {"the outline", {m_home.weekly.id, DetailTab::outline, std::nullopt}, DetailTab::outline, std::nullopt, true},
      {"a transcript time", {m_home.weekly.id, DetailTab::transcript, 30'000}, DetailTab::transcript, 30'000, true},
      {"the notes drop the jump", {m_home.weekly.id, DetailTab::notes, std::nullopt}, DetailTab::notes, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().setDetailFocus(std::nullopt);
    model().setDetailFocus(c.focus);
    EXPECT_EQ(view.shownTab(), c.tab);
    EXPECT_EQ(view.jump() ? std::optional(view.jump()->ms) : std::nullopt, c.jumpMs);
    EXPECT_EQ(model().detailFocus().has_value(), !c.cleared);
  }
  EXPECT_EQ(view.transcript().jump(), std::nullopt);
  EXPECT_EQ(currentLayer(view)->objectName(), QStringLiteral("notesLayer"));
}

// Opening a search hit in the transcript: the page opens on the transcript with the hit's
// segment at the top of the list.
TEST_F(MeetingPageTest, aTranscriptHitOpensTheTranscriptAtItsSegment) {
  const MeetingRecord meeting = longMeeting(40);
  model().setSidebarSelections({SidebarItem::meeting(meeting.id)});
  model().setDetailFocus(DetailFocus{meeting.id, DetailTab::transcript, 20 * 30'000 + 5'000});
  MeetingDetailView& view = open(meeting);
  EXPECT_EQ(model().detailFocus(), std::nullopt);
  EXPECT_EQ(view.shownTab(), DetailTab::transcript);
  EXPECT_EQ(currentLayer(view)->objectName(), QStringLiteral("transcriptLayer"));
  const QString hit = segmentAt(meeting, 20 * 30'000);
  EXPECT_TRUE(eventually([&] { return view.transcript().firstVisibleID() == hit; }));
}

// The "更多" menu says why the recording cannot go yet, in its tooltip and its delete item.
TEST_F(MeetingPageTest, theMoreMenuSaysWhyTheRecordingCannotBeDeleted) {
  writeTracks(m_home.weekly);
  writeTracks(m_home.budget);
  struct Case {
    const char* name;
    const MeetingRecord* meeting;
    QString tooltip;
    QString deleteItem;
  };
  const Case cases[] = {
      {"notes and audio", &m_home.weekly, "更多操作", "删除录音…"},
      {"no notes yet", &m_home.budget, "尚未生成纪要", "删除录音…（尚未生成纪要） (off)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeetingDetailView& view = open(*c.meeting);
    ASSERT_TRUE(eventually([&] { return view.moreButton().toolTip() == c.tooltip; }))
        << view.moreButton().toolTip().toStdString();
    const QStringList items = menuTexts(view.moreMenu());
    EXPECT_EQ(items.first(), QStringLiteral("重命名…"));
    EXPECT_EQ(items.last(), c.deleteItem);
    close(view);
  }
}

// Chunks whose transcription failed are listed with their error (or "未知错误", at most two
// lines) and can be retried; the waiting count counts pending and transcribing chunks only.
TEST_F(MeetingPageTest, listsFailedChunksAndRetriesThem) {
  database().write([&](Transaction& tx) {
    tx.execute(QStringLiteral("UPDATE audioChunk SET status = 'failed', lastErrorMessage = ? "
                              "WHERE meetingID = ? AND \"index\" = 0"),
               QStringLiteral("服务超时\n请稍后重试\n第三行"), m_home.weekly.id);
    tx.execute(QStringLiteral("UPDATE audioChunk SET status = 'failed', lastErrorMessage = NULL "
                              "WHERE meetingID = ? AND \"index\" = 1"),
               m_home.weekly.id);
    tx.execute(QStringLiteral("UPDATE audioChunk SET status = 'pending' "
                              "WHERE meetingID = ? AND \"index\" = 2"),
               m_home.weekly.id);
  });
  setStatus(m_home.weekly, "finishing");
  MeetingDetailView& view = open(m_home.weekly);
  auto* group = view.findChild<QGroupBox*>("failedChunks");
  auto* waiting = view.findChild<QLabel*>("waitingChunks");
  ASSERT_TRUE(eventually([&] { return group->findChildren<QPushButton*>("retryChunk").size() == 2; }));
  EXPECT_EQ(group->title(), QStringLiteral("转写失败的片段"));
  QStringList errors;
  for (const QLabel* error : group->findChildren<QLabel*>("chunkError"))
    errors << error->text();
  EXPECT_EQ(errors, (QStringList{QStringLiteral("服务超时\n请稍后重试\n第三行"), QStringLiteral("未知错误")}));
  const QLabel* firstError = group->findChildren<QLabel*>("chunkError").first();
  EXPECT_LE(firstError->maximumHeight(), firstError->fontMetrics().lineSpacing() * 2);
  EXPECT_EQ(waiting->text(), QStringLiteral("还有 1 个片段等待转写"));

  // The chunk goes back to the queue, which (with no such speech service) fails it anew:
  // either way its old failure is gone from the list.
  group->findChildren<QPushButton*>("retryChunk").first()->click();
  EXPECT_TRUE(eventually([&] {
    for (const QLabel* error : group->findChildren<QLabel*>("chunkError"))
      if (error->text().startsWith(QStringLiteral("服务超时")))
        return false;
    return true;
  }));
}

// A failed chunk's times are rounded to the nearest second as the meeting's length on the
// title line is: the last chunk ends where the title line says the meeting does.
TEST_F(MeetingPageTest, aFailedChunkEndsWhereTheTitleLineSays) {
  struct Case {
    std::int64_t lengthMs;
    std::int64_t startMs;
    const char* range;
    const char* length;
  };
  for (const Case c : {Case{64'600, 29'600, "00:30\u201301:05", "01:05"},
                       Case{67'400, 30'000, "00:30\u201301:07", "01:07"}}) {
    SCOPED_TRACE(c.length);
    database().write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET endedAt = ? WHERE id = ?"),
                 storedDateText(m_home.weekly.startedAt.addMSecs(c.lengthMs)), m_home.weekly.id);
      tx.execute(QStringLiteral("UPDATE audioChunk SET status = 'failed', startMs = ?, endMs = ? "
                                "WHERE meetingID = ? AND \"index\" = 0"),
                 c.startMs, c.lengthMs, m_home.weekly.id);
    });
    MeetingDetailView& view = open(m_home.weekly);
    const auto* meta = view.findChild<QLabel*>(QStringLiteral("meetingMeta"));
    ASSERT_NE(meta, nullptr);
    ASSERT_TRUE(eventually([&] { return meta->text().contains(QStringLiteral(" · ") + QString::fromLatin1(c.length)); }))
        << meta->text().toStdString();
    QWidget* row = nullptr;
    ASSERT_TRUE(eventually([&] {
      const auto* group = view.findChild<QGroupBox*>("failedChunks");
      const QList<QWidget*> rows = group ? group->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^failedChunk_"))) : QList<QWidget*>();
      row = rows.isEmpty() ? nullptr : rows.first();
      return row != nullptr;
    }));
    QStringList texts;
    for (const QLabel* label : row->findChildren<QLabel*>())
      texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.range))) << texts.join(QLatin1Char('|')).toStdString();
    if (c.lengthMs == 64'600) {
      view.chooseTab(DetailTab::transcript);
      test::saveShot(view, QStringLiteral("meeting-failed-chunks"));
    }
    close(view);
  }
}

// Leaving one meeting for another: whether the old page goes before or after the new one
// loaded its audio, the new page's player stays ready.
TEST_F(MeetingPageTest, theNextMeetingKeepsItsAudioWhenThePreviousPageGoes) {
  writeTracks(m_home.weekly);
  writeTracks(m_home.interview);
  for (const bool oldGoesFirst : {false, true}) {
    SCOPED_TRACE(oldGoesFirst ? "old page gone before the load" : "old page gone after the load");
    MeetingDetailView& first = open(m_home.weekly);
    ASSERT_TRUE(eventually([&] {
      return model().player().isReady() && model().loadedPlayerMeetingID() == m_home.weekly.id;
    }));
    if (oldGoesFirst)
      close(first);
    MeetingDetailView& next = open(m_home.interview);
    ASSERT_TRUE(eventually([&] {
      return model().player().isReady() && model().loadedPlayerMeetingID() == m_home.interview.id;
    }));
    if (!oldGoesFirst)
      close(first);
    QApplication::processEvents();
    EXPECT_TRUE(model().player().isReady());
    EXPECT_EQ(next.playerBar().face(), PlayerBar::Face::controls);
    EXPECT_TRUE(next.playerBar().playButton()->isEnabled());
    close(next);
    // The last page going resets the player.
    EXPECT_FALSE(model().player().isReady());
  }
}

// ---- The player bar ----

// The bar's face follows the player and the audio state: controls for playable audio, the
// player's own words when the files do not open, "录音已清理" after a deletion, nothing
// while a recording runs.
TEST_F(MeetingPageTest, thePlayerBarShowsWhatTheMeetingsAudioAllows) {
  writeTracks(m_home.weekly);
  m_bar = std::make_unique<PlayerBar>(model());
  m_bar->show();
  struct Case {
    const char* name;
    std::function<void()> act;
    PlayerBar::Face face;
    QString message;
  };
  const Case cases[] = {
      {"tracks on disk", [&] { loadAudio(m_home.weekly); }, PlayerBar::Face::controls, {}},
      {"tracks that do not open", [&] { loadAudio(m_home.interview); }, PlayerBar::Face::message,
       QStringLiteral("录音文件无法打开")},
      {"a recording starts", [&] { model().releasePlayerForRecording(RecordingPhase::starting(CaptureMode::micOnly)); },
       PlayerBar::Face::hidden, {}},
      {"tracks deleted",
       [&] {
         (void)AudioCleanupService(m_home.database(), m_home.dataFolder())
             .deleteAudio(m_home.weekly.id, now());
         loadAudio(m_home.weekly);
       },
       PlayerBar::Face::message, QStringLiteral("录音已清理")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(m_bar->face(), c.face);
    EXPECT_EQ(m_bar->messageText(), c.message);
    EXPECT_EQ(m_bar->isVisible(), c.face != PlayerBar::Face::hidden);
  }
}

// The player bar's controls keep the page's side margins: the play button below the title's
// start, the speed menu ending under the export button, not crowded at the window's edge.
TEST_F(MeetingPageTest, thePlayerBarsControlsLineUpWithThePage) {
  writeTracks(m_home.weekly);
  MeetingDetailView& view = open(m_home.weekly);
  ASSERT_TRUE(eventually([&] { return view.playerBar().face() == PlayerBar::Face::controls; }));
  const auto leftOf = [&](const QWidget& widget) { return widget.mapTo(&view, QPoint(0, 0)).x(); };
  const auto rightGap = [&](const QWidget& widget) {
    return view.width() - widget.mapTo(&view, QPoint(widget.width(), 0)).x();
  };
  const QWidget& rate = *view.findChild<QToolButton*>("rateMenu");
  EXPECT_EQ(rightGap(rate), rightGap(view.exportButton()));
  EXPECT_EQ(leftOf(*view.playerBar().playButton()),
            leftOf(*view.findChild<WrappingText*>("meetingTitle")));
}

// The slider tells the part played from the rest at 3:1, in both appearances, and each is
// bounded at 3:1 from the bar (they differed by hue alone: 1.28:1 on light, 1.01:1 on dark).
TEST_F(MeetingPageTest, thePlayersPlayedPartStandsApartFromTheRest) {
  PlayerBar& player = loadedPlayerBar(m_home.weekly, 3);
  ASSERT_FALSE(HasFailure());
  model().player().seek(1500);
  ASSERT_TRUE(eventually([&] { return player.slider()->value() == 1500; }));
  inBothAppearances([&] {
    const QImage image = player.grab().toImage();
    const QSlider& slider = *player.slider();
    const QRect place(slider.mapTo(&player, QPoint(0, 0)), slider.size());
    const int row = place.center().y();
    const QColor bar = image.pixelColor(place.left() - 3, row);
    const int restX = place.left() + place.width() * 7 / 8;
    const QColor played = image.pixelColor(place.left() + place.width() / 4, row);
    const QColor rest = image.pixelColor(restX, row);
    EXPECT_GE(contrastRatio(played, rest), 3.0)
        << played.name().toStdString() << " played, " << rest.name().toStdString() << " to come";
    EXPECT_GE(contrastRatio(played, bar), 3.0) << "played, on " << bar.name().toStdString();
    EXPECT_GE(strongestContrast(image.copy(restX, row - 4, 1, 4), bar), 3.0) << "the frame of the rest";
  });
}

// A playback that would not start says so in its own words.
TEST_F(MeetingPageTest, aPlaybackThatWillNotStartSaysWhy) {
  auto port = std::make_shared<ScriptedPort>();
  port->failing = true;
  useModelWithPort(port);
  writeTracks(m_home.weekly);
  m_bar = std::make_unique<PlayerBar>(model());
  m_bar->show();
  loadAudio(m_home.weekly);
  ASSERT_TRUE(m_bar->playButton()->isEnabled());
  m_bar->playButton()->click();
  EXPECT_EQ(m_bar->face(), PlayerBar::Face::message);
  EXPECT_EQ(m_bar->messageText(), QStringLiteral("无法开始回放：音频会话被占用"));
}

// Dragging the thumb moves only the slider and the time text; letting go seeks once, to
// the value let go at. A click on the track is a press and a release.
TEST_F(MeetingPageTest, theSliderSeeksOnceWhereItIsLetGo) {
  QSlider& slider = *loadedPlayerBar(m_home.weekly, 3).slider();
  ASSERT_FALSE(HasFailure());
  const auto at = [&](double fraction) {
    return QPoint(static_cast<int>(slider.width() * fraction), slider.height() / 2);
  };
  struct Case {
    const char* name;
    double from;
    double to;
  };
  const Case cases[] = {
      {"drag across", 0.2, 0.6},
      {"click on the track", 0.4, 0.4},
      {"drag to the far end", 0.3, 1.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().player().seek(0);
    QList<std::int64_t> positions;
    const QMetaObject::Connection recording =
        QObject::connect(&model().player(), &MeetingPlayer::positionMsChanged, m_bar.get(),
                [&] { positions << model().player().positionMs(); });
    QTest::mousePress(&slider, Qt::LeftButton, {}, at(c.from));
    QTest::mouseMove(&slider, at((c.from + c.to) / 2));
    QTest::mouseMove(&slider, at(c.to));
    EXPECT_TRUE(m_bar->isScrubbing());
    const int letGoAt = slider.value();
    // The handle follows the pointer, a press on the track included.
    EXPECT_NEAR(letGoAt, std::min(c.to, 1.0) * slider.maximum(), 0.05 * slider.maximum());
    EXPECT_EQ(m_bar->timeText(), clockText(letGoAt) + QStringLiteral(" / 00:03"));
    EXPECT_TRUE(positions.isEmpty());
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at(c.to));
    QObject::disconnect(recording);
    EXPECT_FALSE(m_bar->isScrubbing());
    EXPECT_EQ(positions, QList<std::int64_t>{letGoAt});
    EXPECT_EQ(slider.value(), letGoAt);
    EXPECT_EQ(m_bar->timeText(), clockText(letGoAt) + QStringLiteral(" / 00:03"));
  }
  EXPECT_EQ(model().player().positionMs(), model().player().durationMs());
}

// One recording shows one length on its page: the title line and the player's total agree,
// the length rounded to the nearest second (the player cut it, 01:07 beside 01:08), and the
// player at the end of the tracks reads that length too.
TEST_F(MeetingPageTest, theTitleLineAndThePlayerShowOneLength) {
  struct Case {
    std::int64_t lengthMs;
    const char* shown;
  };
  for (const Case c : {Case{67'600, "01:08"}, Case{67'400, "01:07"}}) {
    SCOPED_TRACE(c.shown);
    const QString length = QString::fromLatin1(c.shown);
    database().write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET endedAt = ? WHERE id = ?"),
                 storedDateText(m_home.weekly.startedAt.addMSecs(c.lengthMs)), m_home.weekly.id);
    });
    writeTracks(m_home.weekly, c.lengthMs / 1000.0);
    MeetingDetailView& page = open(m_home.weekly);
    loadAudio(m_home.weekly);
    ASSERT_TRUE(model().player().isReady());
    const auto* meta = page.findChild<QLabel*>(QStringLiteral("meetingMeta"));
    ASSERT_NE(meta, nullptr);
    ASSERT_TRUE(eventually([&] { return meta->text().contains(QStringLiteral(" · ") + length); }))
        << meta->text().toStdString();
    EXPECT_TRUE(page.playerBar().timeText().endsWith(QStringLiteral(" / ") + length))
        << page.playerBar().timeText().toStdString();
    model().player().seek(model().player().durationMs());
    EXPECT_TRUE(eventually([&] { return page.playerBar().timeText() == length + QStringLiteral(" / ") + length; }))
        << page.playerBar().timeText().toStdString();
    close(page);
  }
}

// "跟随" shows while following is off and turns it back on.
TEST_F(MeetingPageTest, theFollowButtonTurnsFollowingBackOn) {
  writeTracks(m_home.weekly);
  MeetingDetailView& view = open(m_home.weekly);
  ASSERT_TRUE(eventually([&] { return model().player().isReady(); }));
  QPushButton& follow = *view.playerBar().followButton();
  EXPECT_FALSE(follow.isVisibleTo(&view));
  Q_EMIT view.transcript().followChanged(false);
  EXPECT_FALSE(view.follow());
  EXPECT_TRUE(follow.isVisibleTo(&view));
  follow.click();
  EXPECT_TRUE(view.follow());
  EXPECT_EQ(view.transcript().follow(), true);
  EXPECT_FALSE(follow.isVisibleTo(&view));
}

// ---- Playing (the test sound server) ----

class MeetingPlayback : public MeetingPageTest {};

// Space plays and pauses where the tab area takes keys (transcript, outline) and the audio
// is ready; on the notes it passes on.
TEST_F(MeetingPlayback, spaceTogglesPlaybackOnTheTranscriptOnly) {
  writeTracks(m_home.weekly, 5);
  MeetingDetailView& view = open(m_home.weekly);
  view.activateWindow();
  ASSERT_TRUE(eventually([&] { return model().player().isReady() && view.isActiveWindow(); }));
  ASSERT_EQ(view.shownTab(), DetailTab::notes);
  QWidget* notes = view.notesPanel();
  notes->setFocus();
  QTest::keyClick(notes, Qt::Key_Space);
  EXPECT_FALSE(model().player().isPlaying());

  view.chooseTab(DetailTab::transcript);
  view.tabArea().setFocus();
  QTest::keyClick(&view.tabArea(), Qt::Key_Space);
  EXPECT_TRUE(model().player().isPlaying());
  QTest::keyClick(&view.tabArea(), Qt::Key_Space);
  EXPECT_FALSE(model().player().isPlaying());
}

// A tap on a transcript row plays from that row's start, follows, and takes the keys.
TEST_F(MeetingPlayback, aTappedRowPlaysFromItsStart) {
  writeTracks(m_home.weekly, 40);
  MeetingDetailView& view = open(m_home.weekly);
  // Keys go to the focus widget of the active window only.
  view.activateWindow();
  ASSERT_TRUE(eventually([&] { return model().player().isReady() && view.isActiveWindow(); }));
  view.chooseTab(DetailTab::transcript);
  Q_EMIT view.transcript().followChanged(false);
  Q_EMIT view.transcript().tapped(30'000);
  EXPECT_TRUE(model().player().isPlaying());
  EXPECT_GE(model().player().positionMs(), 30'000);
  EXPECT_TRUE(view.follow());
  EXPECT_TRUE(view.tabArea().hasFocus());
  EXPECT_TRUE(eventually([&] { return view.playingSegmentID() == segmentAt(m_home.weekly, 30'000); }));
  model().player().pause();
}

// An outline node's time plays from the start of the segment it falls in; a knowledge item's
// time only scrolls the transcript and never plays.
TEST_F(MeetingPlayback, anOutlineJumpPlaysFromItsSegmentAndAKnowledgeJumpOnlyScrolls) {
  writeTracks(m_home.weekly, 40);
  MeetingDetailView& view = open(m_home.weekly);
  ASSERT_TRUE(eventually([&] { return model().player().isReady(); }));
  const QList<SegmentRecord> segments = database().fetchMeetingSnapshot(m_home.weekly.id)->segments;
  const auto inside = std::find_if(segments.begin(), segments.end(), [&](const SegmentRecord& s) {
    return s.startMs >= 10'000 && s.endMs - s.startMs >= 1'000;
  });
  ASSERT_NE(inside, segments.end());
  const std::int64_t raw = inside->startMs + 600;
  const std::int64_t before = model().player().positionMs();

  view.knowledgeJump(raw);
  EXPECT_EQ(view.shownTab(), DetailTab::transcript);
  ASSERT_TRUE(view.jump().has_value());
  EXPECT_EQ(view.jump()->ms, raw);
  // The list carrying out the jump is the last the jump brings about.
  ASSERT_TRUE(view.transcript().isScrollingItself());
  ASSERT_TRUE(eventually([&] { return !view.transcript().isScrollingItself(); }));
  EXPECT_FALSE(model().player().isPlaying());
  EXPECT_EQ(model().player().positionMs(), before);

  view.chooseTab(DetailTab::outline);
  Q_EMIT view.transcript().followChanged(false);
  view.outlineJump(raw);
  EXPECT_EQ(view.shownTab(), DetailTab::transcript);
  EXPECT_TRUE(model().player().isPlaying());
  EXPECT_TRUE(view.follow());
  EXPECT_GE(model().player().positionMs(), inside->startMs);
  EXPECT_LT(model().player().positionMs(), raw) << "played from the raw time, not the segment's start";
  model().player().pause();
}

// The page's three main tabs with playable audio, for people to look at.
TEST_F(MeetingPageTest, screenshots) {
  writeTracks(m_home.weekly, 90);
  model().refreshProviderConfigs();
  MeetingDetailView& view = open(m_home.weekly, {1000, 700});
  ASSERT_TRUE(eventually([&] { return model().player().isReady(); }));
  saveShot(view, QStringLiteral("meeting-notes"));
  view.chooseTab(DetailTab::outline);
  saveShot(view, QStringLiteral("meeting-outline"));
  view.chooseTab(DetailTab::transcript);
  model().player().seek(35'000);
  saveShot(view, QStringLiteral("meeting-transcript"));
  EXPECT_EQ(view.playingSegmentID(), segmentAt(m_home.weekly, 30'000));
}

} // namespace
} // namespace tov
