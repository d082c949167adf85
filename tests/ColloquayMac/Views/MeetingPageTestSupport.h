/*
 * Gives page tests a fixture that puts real widgets over a seeded store and real track files.
 * Helpers first bring the database or data folder into the wanted state, then a page or player bar
 * is built on the current model and handed back by reference while the fixture keeps ownership.
 * Waits are done inside the helpers, so a test goes on with a page that has its snapshot or a bar
 * whose player is ready; a wait that runs out is recorded as a failure.
 */
#pragma once

// A meeting's page over a seeded home: the model over the loopback services, real track files
// written where a meeting's full tracks belong, and pages opened and closed by the test.

#include "ColloquayMac/Meeting/MeetingDetailView.h"
#include "ColloquayMac/Meeting/PlayerBar.h"
#include "TovStore/Values/MeetingAudio.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"
#include "tests/TovAudio/AudioTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"
#include "tests/support/AsyncTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>

#include <memory>
#include <vector>

namespace tov::test {

// Flattens a menu to strings a test can compare in one go: an enabled "重命名…", a separator and a
// disabled "删除录音…" give "重命名…", "—", "删除录音… (off)".
inline QStringList menuTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions())
    texts << (action->isSeparator() ? QStringLiteral("—")
                                    : action->text() + (action->isEnabled() ? "" : " (off)"));
  return texts;
}

class MeetingPageTest : public ModelOverLoopback {
protected:
  void TearDown() override {
    // The pages and the bar were built on the model, so they go before the base class takes its
    // own state down.
    m_views.clear();
    m_bar.reset();
    ModelOverLoopback::TearDown();
  }

  // Rebuilds the model over the same home with `port` preparing playback.
  void useModelWithPort(std::shared_ptr<PlaybackAudioSessionPort> port) {
    // The old model is destroyed before the new one is built, so two never share the engine. Call
    // this before opening pages or a bar, which are built on the model of that moment.
    m_model.reset();
    AppModel::Options options;
    options.playbackPort = std::move(port);
    m_model = std::make_unique<AppModel>(AppEnvironment{.engine = m_engine}, std::move(options));
  }

  // Real tone files where the meeting's full tracks belong.
  void writeTracks(const MeetingRecord& meeting, double seconds = 3) {
    // The meeting must already have audio in the store; the result is used unchecked.
    const std::optional<MeetingAudio> audio = database().fetchMeetingAudio(meeting.id);
    for (const RecordingRecord& recording : audio->liveRecordings)
      writeToneFile(m_home.dataFolder() + QLatin1Char('/') + recording.relativePath, seconds);
  }
  // Takes the first live recording as the microphone's, under the same path writeTracks writes to.
  [[nodiscard]] QString micTrack(const MeetingRecord& meeting) {
    return m_home.dataFolder() + QLatin1Char('/') +
           database().fetchMeetingAudio(meeting.id)->liveRecordings.at(0).relativePath;
  }

  MeetingDetailView& open(const MeetingRecord& meeting, QSize size = {900, 640}) {
    auto view = std::make_unique<MeetingDetailView>(model(), meeting.id, [this] { ++m_settingsOpened; });
    view->resize(size);
    view->show();
    // Taken before the move, which leaves `view` empty. The widget itself stays where it is, so
    // the reference holds until close() or TearDown().
    MeetingDetailView& shown = *view;
    m_views.push_back(std::move(view));
    EXPECT_TRUE(eventually([&] { return shown.snapshot().has_value(); }));
    return shown;
  }
  void close(MeetingDetailView& view) {
    std::erase_if(m_views, [&](const auto& held) { return held.get() == &view; });
  }

  void setStatus(const MeetingRecord& meeting, const char* status) {
    // Writes the row directly, so a test can reach a status without the steps that normally lead
    // to it.
    database().write([&](Transaction& tx) {
      tx.execute(QStringLiteral("UPDATE meeting SET status = ? WHERE id = ?"),
                 QString::fromLatin1(status), meeting.id);
    });
  }
  // Matches the start exactly, to the millisecond; with no such segment the test fails and the id
  // is empty.
  [[nodiscard]] QString segmentAt(const MeetingRecord& meeting, std::int64_t startMs) {
    const std::optional<MeetingSnapshot> snapshot = database().fetchMeetingSnapshot(meeting.id);
    for (const SegmentRecord& segment : snapshot->segments)
      if (segment.startMs == startMs)
        return segment.id;
    ADD_FAILURE() << "no segment at " << startMs;
    return {};
  }
  // A completed microphone meeting of `count` transcribed 30 s chunks, "第 N 段" each.
  MeetingRecord longMeeting(int count) {
    // Two hours back leaves room for 240 chunks of 30 s before the present.
    const QDateTime start = now().addSecs(-7200);
    const StartedMeeting started = startMeeting(database(), start, CaptureMode::micOnly, QStringLiteral("长会"));
    for (int index = 0; index < count; ++index)
      addChunk(database(), started, index, index * 30.0);
    for (const AudioChunkRecord& chunk : database().claimPendingChunks(count, now())) {
      // Numbered by the chunk's own index, from 0, so the text fits its place whatever order the
      // claim returns: chunk 2 starts at 60 s and reads "第 2 段".
      const QString text = QStringLiteral("第 %1 段").arg(chunk.index);
      (void)database().completeChunk(chunk.id,
                                     SegmentDraft{.track = Track::mic,
                                                  .speakerLabel = std::nullopt,
                                                  .startMs = chunk.startMs,
                                                  .endMs = chunk.endMs,
                                                  .text = text,
                                                  .rawText = text},
                                     now());
    }
    (void)database().markMeetingFinishing(started.id(), now());
    (void)database().completeFinishedMeetings(now());
    // Read again, since `started` was made before the meeting was finished.
    return *database().fetchMeeting(started.id());
  }
  [[nodiscard]] static QWidget* currentLayer(MeetingDetailView& view) {
    return qobject_cast<QStackedLayout*>(view.tabArea().layout())->currentWidget();
  }
  [[nodiscard]] static QString checkedTab(MeetingDetailView& view) {
    for (QPushButton* segment : view.findChild<QWidget*>("tabPicker")->findChildren<QPushButton*>())
      if (segment->isChecked())
        return segment->objectName();
    return {};
  }
  void loadAudio(const MeetingRecord& meeting) { runToEnd(model().loadPlayerAudio(meeting.id)); }

  // A player bar 700 pixels wide, shown, over `meeting`'s tracks of `seconds`, loaded.
  PlayerBar& loadedPlayerBar(const MeetingRecord& meeting, double seconds) {
    writeTracks(meeting, seconds);
    // The fixture holds one bar: a second call destroys the first, and references to it with it.
    m_bar = std::make_unique<PlayerBar>(model());
    m_bar->resize(700, m_bar->sizeHint().height());
    m_bar->show();
    loadAudio(meeting);
    EXPECT_TRUE(model().player().isReady());
    return *m_bar;
  }

  std::vector<std::unique_ptr<MeetingDetailView>> m_views;
  std::unique_ptr<PlayerBar> m_bar;
  // Counts the settings callbacks of all pages opened here.
  int m_settingsOpened = 0;
};

} // namespace tov::test
