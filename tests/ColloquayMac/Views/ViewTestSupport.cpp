/*
 * Gives the view tests a temporary home with a seeded database, scripted audio captures, a driver
 * for recording sessions, and checks that render widgets and read their pixels. `SeededHome`
 * points the environment at its folder before it opens the store, and puts it back only after the
 * store has ended. `homeStores` links it to `releaseModel`, which must not wait for a store that a
 * home still holds. The session helpers take captures from a factory whose state the test can
 * change at any time. The pixel checks mostly run through `inBothAppearances`, which switches the
 * shared theme and then restores it.
 */
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include "ColloquayMac/Model/AppEnvironment.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/ScreenRoom.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "tests/ColloquayMac/Views/ShownText.h"
#include "tests/TovEngine/ScriptedCapture.h"
#include "TovStore/StoreTestSupport.h"
#include "support/AsyncTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QDir>
#include <QSettings>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tov::test {
namespace {

// Light first, then dark, each with its name for files and traces.
constexpr std::array bothAppearances{std::pair{ColloquayTheme::Appearance::light, "light"},
                                     std::pair{ColloquayTheme::Appearance::dark, "dark"}};

// A null value means the variable was not set before. It is then removed again, since a variable
// that is set but empty can mean something else to the code that reads it.
void restoreVariable(const char* name, const QByteArray& old) {
  if (old.isNull())
    qunsetenv(name);
  else
    qputenv(name, old);
}

// The stores the seeded homes keep open for their tests' own reads. Main thread.
QSet<const AppDatabase*>& homeStores() {
  // The addresses serve only for comparison. Each is taken out before its home lets go of the
  // store, so a later store at the same address isn't mistaken for it.
  static QSet<const AppDatabase*> stores;
  return stores;
}

// Runs this thread's events until `store` has ended. A cancelled task of a model ends only
// through a queued call, and one left waiting would keep the store, and its threads, into
// the process's exit.
void awaitStoreEnd(std::weak_ptr<AppDatabase> store) {
  // The caller must have dropped its own reference first. Otherwise the store can't end, and the
  // wait runs its 30 seconds and fails.
  EXPECT_TRUE(AppEnvironment::awaitEngineEnd(AppEnvironment::EngineWatch{.store = std::move(store)},
                                             std::chrono::seconds(30)))
      << "a task still holds the store";
}

// Fixed times in UTC keep the seeded data independent of the day and the time zone of the run.
QDateTime at(int day, int hour, int minute) {
  return QDateTime(QDate(2025, 3, day), QTime(hour, minute), Qt::UTC);
}

// `text` is not owned: it must point to something that outlives the call, as the string literals
// of the seed do.
struct Line {
  Track track;
  std::int64_t startSeconds;
  const char* text;
};

// A finished meeting whose chunks carry `lines`, one chunk each.
MeetingRecord finishedMeeting(AppDatabase& database, const QString& title, const QDateTime& start,
                              const QList<Line>& lines, std::int64_t lengthSeconds) {
  // Takes the meeting through the store's own steps instead of writing a finished record: start,
  // add chunks, claim and complete them, mark it finishing, complete it. With no `lines` the two
  // loops do nothing and the meeting ends without text.
  StartedMeeting started = startMeeting(database, start, CaptureMode::micAndSystem, title);
  std::int64_t index = 0;
  for (const Line& line : lines)
    addChunk(database, started, index++, static_cast<double>(line.startSeconds), 30, line.track);
  for (const AudioChunkRecord& chunk : database.claimPendingChunks(100, start.addSecs(lengthSeconds))) {
    // The index given when the chunk was added is the line's position, so it leads back to its
    // text. The claim names no meeting, so this holds only because earlier calls have completed
    // the chunks they added.
    const Line& line = lines.at(chunk.index);
    (void)database.completeChunk(chunk.id,
                                 SegmentDraft{.track = line.track,
                                              .speakerLabel = std::nullopt,
                                              .startMs = chunk.startMs,
                                              .endMs = chunk.endMs,
                                              .text = QString::fromUtf8(line.text),
                                              .rawText = QString::fromUtf8(line.text)},
                                 start.addSecs(lengthSeconds));
  }
  (void)database.markMeetingFinishing(started.id(), start.addSecs(lengthSeconds));
  (void)database.completeFinishedMeetings(start.addSecs(lengthSeconds + 5));
  // Read back from the store, because the record from the start knows nothing of the steps since.
  return *database.fetchMeeting(started.id());
}

} // namespace

// The old values are saved in the initialisers, before the body overwrites the variables.
SeededHome::SeededHome(Contents contents)
    : m_oldHome(qgetenv("HOME")), m_oldData(qgetenv("XDG_DATA_HOME")),
      m_oldConfig(qgetenv("XDG_CONFIG_HOME")) {
  const QDir root(m_dir.path());
  for (const char* folder : {"home", "data", "config"})
    root.mkpath(QString::fromLatin1(folder));
  // From here on, code that finds its folders through these variables lands in the temporary
  // directory. This has to come before the store is opened.
  qputenv("HOME", home().toUtf8());
  qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
  qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
  // QSettings takes its folder from the environment once per process: point it here.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     m_dir.path() + QStringLiteral("/config"));
  root.mkpath(dataFolder());
  // `mkpath` leaves the rights to the process's umask; this gives the folder to its owner alone
  // (0700) whatever the umask is.
  QFile::setPermissions(dataFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (contents == Contents::seeded)
    seed();
}

SeededHome::~SeededHome() {
  // The store ends while its folder and the environment are still in place. `m_dir` is a member
  // and goes only after this body.
  closeDatabase();
  restoreVariable("HOME", m_oldHome);
  restoreVariable("XDG_DATA_HOME", m_oldData);
  restoreVariable("XDG_CONFIG_HOME", m_oldConfig);
  // `QSettings` can't be asked for its earlier path, so the path is worked out again: the old
  // configuration folder, or else ".config" in the home directory. `HOME` must be back by now, as
  // `QDir::homePath()` reads it.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     m_oldConfig.isEmpty() ? QDir::homePath() + QStringLiteral("/.config")
                                           : QString::fromLocal8Bit(m_oldConfig));
}

void SeededHome::closeDatabase() {
  // Makes a second call harmless: the destructor calls this again after a test has closed the
  // store itself.
  if (!m_database)
    return;
  // Its merging of the search indexes writes to the log now and then: code that opens the
  // file itself must not find it mid-write (the start's check takes that for a crash's log).
  const std::weak_ptr<AppDatabase> store = m_database;
  // Must come before the reset, while the address still belongs to this store.
  homeStores().remove(m_database.get());
  m_database.reset();
  // Any other owner, such as a model not yet released, keeps the store alive and makes this wait
  // fail.
  awaitStoreEnd(store);
}

QString SeededHome::home() const {
  return m_dir.path() + QStringLiteral("/home");
}

QString SeededHome::dataFolder() const {
  return m_dir.path() + QStringLiteral("/data/Colloquay");
}

QString SeededHome::databasePath() const {
  return dataFolder() + QStringLiteral("/colloquay.sqlite");
}

void SeededHome::addSpeechService() {
  // Needs an open store, so it can't be used on a home without contents or after `closeDatabase`.
  // The endpoint is on the loopback interface, so a request sent to it never leaves the machine.
  KeychainCredentialStore keyring(providersKeyringService());
  (void)m_database->saveProviderConfig(
      std::nullopt, OpenAICompatibleASR::descriptor(), std::nullopt, QStringLiteral("测试转写"),
      {{QStringLiteral("endpoint"), QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions")},
       {QStringLiteral("model"), QStringLiteral("whisper-1")},
       {QStringLiteral("apiKey"), QStringLiteral("sk-view-test")}},
      true, keyring, QDateTime::currentDateTimeUtc());
}

void SeededHome::seed() {
  // The environment already points at the temporary folder and `dataFolder()` exists, both from
  // the constructor.
  m_database = AppDatabase::open(databasePath(), QStringLiteral("DEVICE-VIEWS"));
  homeStores().insert(m_database.get());
  AppDatabase& database = *m_database;
  project = database.createProject(QStringLiteral("产品评审"),
                                   QStringLiteral("每周的产品评审与客户沟通"), at(1, 8, 0));

  // The times fit together: a start at 01:30 and 1800 seconds make 02:00, and the note version,
  // the person and the to-do follow at 02:05, 02:10 and 02:11.
  weekly = finishedMeeting(
      database, QStringLiteral("周一产品例会"), at(3, 1, 30),
      {{Track::mic, 0, "大家早上好，我们先过一下上周的进度。"},
       {Track::system, 30, "设计稿已经交付，开发这周开始联调。"},
       {Track::mic, 60, "好的，张三负责把发布计划发到群里。"}},
      1800);
  interview = finishedMeeting(
      database, QStringLiteral("客户访谈：交付计划"), at(5, 6, 0),
      {{Track::system, 0, "我们最关心的是四月底能不能上线。"},
       {Track::mic, 30, "可以，我们会在下周给出详细的排期。"}},
      3900);
  // Has no lines and isn't moved below, so the tests also have a meeting without a transcript and
  // outside the project.
  budget = finishedMeeting(database, QStringLiteral("预算讨论"), at(6, 9, 15), {}, 600);

  // Goes through pointers so that the members themselves are refreshed; the records fetched before
  // the move would still name the old project.
  for (MeetingRecord* meeting : {&weekly, &interview}) {
    database.moveMeetingToProject(meeting->id, project.id, false, at(7, 0, 0));
    *meeting = *database.fetchMeeting(meeting->id);
  }

  (void)database.saveNoteVersion(
      {.meetingID = weekly.id,
       .source = NoteSource::automatic,
       .jobID = std::nullopt,
       .basedOnVersionID = std::nullopt,
       .form = NoteForm::synthesis,
       .detailLevel = DetailLevel::balanced,
       .modelName = QStringLiteral("本地模型"),
       .body = QStringLiteral("## 纪要\n\n- 设计稿已交付，开发本周开始联调。\n\n"
                              "## 待办\n\n- 张三：发布计划发到群里"),
       .promptTemplateName = std::nullopt},
      at(3, 2, 5));

  const PersonRecord zhang = database.createPerson(
      project.id, QStringLiteral("张三"), {QStringLiteral("老张"), QStringLiteral("张总")},
      QStringLiteral("产品经理"), QString(), QString(), at(3, 2, 10));
  database.addPersonMention(zhang.id, weekly.id, MentionOrigin::manual, at(3, 2, 10));
  (void)database.createTodo(project.id, QStringLiteral("把发布计划发到群里"),
                            QStringLiteral("张三"), QStringLiteral("周五"), {}, QString(),
                            weekly.id, QStringLiteral("01:00"), at(3, 2, 11));
  (void)database.createLearningCard(project.id, LearningCardType::caseStudy,
                                    QStringLiteral("先联调再排期"),
                                    QStringLiteral("设计交付后立刻联调，排期才可信"), QString(),
                                    QString(), {QStringLiteral("排期")}, interview.id, QString(),
                                    at(5, 7, 0));
}

void showInNarrowWindow(QWidget& window, QWidget& page) {
  // The smallest main window (860 wide) less the sidebar at its ideal width.
  const QSize size(600, 480);
  window.resize(size);
  // The page is placed by hand and gets this size even if its contents ask for more. What doesn't
  // fit then runs over, where `expectSideBySide` can find it.
  page.setGeometry(QRect(QPoint(0, 0), size));
  window.show();
  QApplication::processEvents();
}

// Positions are taken in the page's coordinates, so the widgets may have different parents.
// Widgets that merely touch pass: one whose last column is 99 and one that starts at 100 do not
// intersect.
void expectSideBySide(const QWidget& page, const QList<const QWidget*>& widgets) {
  QList<QRect> areas;
  for (const QWidget* widget : widgets) {
    // Ends this function only, not the test that called it.
    ASSERT_NE(widget, nullptr);
    const QRect area(widget->mapTo(&page, QPoint(0, 0)), widget->size());
    const std::string name = widget->objectName().toStdString();
    EXPECT_TRUE(page.rect().contains(area)) << name << " runs past the page";
    // Comparing with the earlier areas alone covers each pair once. `areas` and `widgets` share
    // their indexes because every widget adds one area.
    for (int other = 0; other < areas.size(); ++other)
      EXPECT_FALSE(area.intersects(areas[other]))
          << name << " covers " << widgets[other]->objectName().toStdString();
    areas << area;
  }
}

// Visibility is judged relative to `widget`, so an indicator counts even if `widget` has not been
// shown, but not if something between the two is hidden.
QList<const QWidget*> shownProgressIndicators(const QWidget& widget) {
  QList<const QWidget*> shown;
  for (const QWidget* child : widget.findChildren<const QWidget*>())
    if ((qobject_cast<const BusyIndicator*>(child) || qobject_cast<const QProgressBar*>(child)) &&
        child->isVisibleTo(&widget))
      shown.append(child);
  return shown;
}

void expectOneSpinner(const QWidget& widget) {
  const QList<const QWidget*> shown = shownProgressIndicators(widget);
  // Also guards `front()`, which must not be called on an empty list. A single progress bar gets
  // past this and fails the type check below.
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(qobject_cast<const BusyIndicator*>(shown.front()))
      << shown.front()->metaObject()->className();
}

// Shared between `ScriptedCaptures` and the factories it hands out, so a factory stays usable
// after the object is gone and sees changes made after it was created. `gate` is null while starts
// are not held. `newest` is weak so that a capture's life is left to the session using it.
struct ScriptedCaptures::State {
  std::shared_ptr<NewestBuffer<bool, 1>> gate;
  std::optional<QString> failure;
  std::weak_ptr<ScriptedCapture> newest;
  QList<CaptureMode> modes;
};

ScriptedCaptures::ScriptedCaptures() : m_state(std::make_shared<State>()) {}

ScriptedCaptures::~ScriptedCaptures() = default;

ScriptedCaptures::Factory ScriptedCaptures::factory() {
  return [state = m_state](CaptureMode mode) -> std::shared_ptr<AudioCapture> {
    auto capture = std::make_shared<ScriptedCapture>(mode);
    // The gate is copied into the capture when it is made. Starts must therefore be held before
    // that, and a capture already waiting keeps its gate after the state has dropped it.
    capture->gate = state->gate;
    state->newest = capture;
    // Noted for a capture that is about to fail its start too.
    state->modes.append(mode);
    // The exchange empties `failure`, so it strikes whichever capture is made next, and the one
    // after that starts normally.
    if (state->failure)
      capture->startError = std::make_exception_ptr(TestError(*std::exchange(state->failure, {})));
    return capture;
  };
}

void ScriptedCaptures::holdStarts() {
  m_state->gate = std::make_shared<NewestBuffer<bool, 1>>();
}

void ScriptedCaptures::releaseStarts() {
  // Takes the gate out of the state before opening it, so captures made later are not held and a
  // second call does nothing.
  if (const auto gate = std::exchange(m_state->gate, nullptr))
    gate->push(true);
}

void ScriptedCaptures::failNextStart(const QString& message) {
  m_state->failure = message;
}

void ScriptedCaptures::deliverLevels(const std::map<Track, AudioLevel>& levels) {
  // Reaches only the capture made last. If that one is already gone, the levels are dropped
  // without a failure.
  if (const std::shared_ptr<ScriptedCapture> capture = m_state->newest.lock())
    capture->levels()->push(levels);
}

void ScriptedCaptures::deliverWarning(const QString& warning) {
  if (const std::shared_ptr<ScriptedCapture> capture = m_state->newest.lock())
    capture->warnings()->push(warning);
}

QList<CaptureMode> ScriptedCaptures::modes() const {
  return m_state->modes;
}

std::shared_ptr<ScriptedCapture> ScriptedCaptures::newest() const {
  return m_state->newest.lock();
}

std::unique_ptr<RecordingSession> makeSession(const SeededHome& home, ScriptedCaptures& captures) {
  RecordingSession::Dependencies dependencies;
  // The session shares the home's store, so it must be destroyed before the home closes that store
  // and waits for its end.
  dependencies.database = home.database();
  dependencies.rootDirectory = home.dataFolder();
  // The factory holds the captures' state itself, so the test can go on scripting captures through
  // `captures` while the session runs.
  dependencies.makeCapture = captures.factory();
  dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
  dependencies.onChunkRegistered = [] {};
  return std::make_unique<RecordingSession>(std::move(dependencies));
}

// Keeps a start that is still waiting at its gate between `startRecordingHeld` and
// `finishHeldStart`.
struct SessionDriver::Pending {
  QCoro::Task<void> task;
};

SessionDriver::SessionDriver(RecordingSession& session) : m_session(session) {}

// Defined here, where `Pending` is complete, because `std::unique_ptr` needs the full type to
// delete it.
SessionDriver::~SessionDriver() = default;

namespace {

// Wraps the start in a `Task<void>`, which can be run to its end at once or stored as pending. The
// session is held by reference and must outlive the task.
QCoro::Task<void> recordingStart(RecordingSession& session) {
  co_await session.startRecording(CaptureMode::micOnly, QStringLiteral("CONFIG"),
                                  ProviderCapabilities{}, false,
                                  QStringLiteral("project-uncategorized"), false);
}

} // namespace

void SessionDriver::startMonitoring() {
  runToEnd(m_session.startMonitoring(CaptureMode::micOnly));
}

void SessionDriver::startRecording() {
  runToEnd(recordingStart(m_session));
  // Running to the end doesn't mean that the start succeeded; a failed one shows in the phase,
  // whose message is printed.
  EXPECT_EQ(m_session.phase().kind, RecordingPhase::Kind::recording) << m_session.phase().message.toStdString();
}

void SessionDriver::startRecordingHeld(ScriptedCaptures& captures) {
  // Comes before the start, because the factory copies the gate into the capture when it makes it.
  // The task begins to run as soon as it is created, which is why the phase can be checked right
  // afterwards.
  captures.holdStarts();
  m_pending = std::make_unique<Pending>(Pending{recordingStart(m_session)});
  EXPECT_EQ(m_session.phase().kind, RecordingPhase::Kind::starting);
}

void SessionDriver::finishHeldStart(ScriptedCaptures& captures) {
  // The gate must open before the task is run to its end, or the run would wait for a start that
  // can't go on. With nothing pending, only the gate is opened.
  captures.releaseStarts();
  if (m_pending)
    runToEnd(std::move(m_pending->task));
  m_pending.reset();
}

void SessionDriver::stop() {
  (void)runToEnd(m_session.stopRecording());
  EXPECT_EQ(m_session.phase().kind, RecordingPhase::Kind::idle);
}

void releaseModel(std::unique_ptr<AppModel>& model, std::shared_ptr<EngineEnvironment>* held) {
  // The watch has to be taken while the model or `held` still leads to the engine; after the
  // resets below nothing would. The model comes first, then `held`, and with neither there is
  // nothing to watch.
  AppEnvironment::EngineWatch engine =
      AppEnvironment::watch(model ? model->environment().engine : held ? *held : nullptr);
  // A home still holds this store for the test's own reads, so waiting for it would run into the
  // time limit. Only the engine is awaited then, and `closeDatabase` waits for the store later.
  if (homeStores().contains(engine.store.lock().get()))
    engine.store.reset();
  // Both owners are dropped before the wait, since either of them would keep the engine alive.
  model.reset();
  if (held)
    held->reset();
  EXPECT_TRUE(AppEnvironment::awaitEngineEnd(engine, std::chrono::seconds(30)))
      << "a task still holds the engine or its store";
}

void typeText(QWidget& widget, const QString& text) {
  // The whole text travels in one key press, and text fields insert the text of the event whatever
  // its key. The event goes straight to the widget, so it needs no focus.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
  QApplication::sendEvent(&widget, &press);
  QApplication::sendEvent(&widget, &release);
}

void expectLevel(const QWidget& a, const QWidget& b) {
  const QWidget* window = a.window();
  // Equal heights and equal tops together mean equal bottoms too. Both widgets must be in the same
  // window, since the positions are taken in the window of `a`.
  EXPECT_EQ(a.height(), b.height()) << a.objectName().toStdString() << " beside "
                                    << b.objectName().toStdString();
  EXPECT_EQ(a.mapTo(window, QPoint(0, 0)).y(), b.mapTo(window, QPoint(0, 0)).y())
      << a.objectName().toStdString() << " beside " << b.objectName().toStdString();
}

void expectStartsUnderTheText(const QCheckBox& box, const QWidget& line) {
  // The box's own way to fill this option is protected, so the parts that decide where its text
  // starts are set here by hand.
  QStyleOptionButton option;
  option.initFrom(&box);
  option.text = box.text();
  option.iconSize = box.iconSize();
  const QRect text = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
  const QWidget* window = box.window();
  const int textStart = box.mapTo(window, text.topLeft()).x();
  // Measured from the contents rectangle, so a line indented by its own margins counts as starting
  // where its contents do.
  const int lineStart = line.mapTo(window, line.contentsRect().topLeft()).x();
  EXPECT_EQ(lineStart, textStart) << line.objectName().toStdString() << " under "
                                  << box.text().toStdString();
}

void settleLayouts() {
  // Each round lays out one level more: a child's change reaches its parent's layout, whose
  // new size hint reaches the window only in the round after.
  for (int round = 0; round < 8; ++round) {
    // Layout requests go out first and for all objects, so that the other events then find the new
    // geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
  }
}

void expectDropDownsFilledAsFields(QWidget& root) {
  const QList<QComboBox*> boxes = root.findChildren<QComboBox*>();
  // Without this, a root that holds no drop-downs would pass with nothing checked.
  ASSERT_FALSE(boxes.isEmpty());
  inBothAppearances([&] {
    // Read inside the check, so the expected colour belongs to the appearance in force.
    const QColor field = ColloquayTheme::palette(ColloquayTheme::instance().appearance()).color(QPalette::Base);
    for (QComboBox* box : boxes) {
      if (!box->isVisible())
        continue;
      SCOPED_TRACE(box->objectName().toStdString());
      const QImage drawn = box->grab().toImage();
      // Inside the frame, before the text starts.
      EXPECT_EQ(drawn.pixelColor(3, drawn.height() / 2).name(), field.name());
    }
  });
}

void inBothAppearances(const std::function<void()>& check) {
  ColloquayTheme& theme = ColloquayTheme::instance();
  const ColloquayTheme::Appearance before = theme.appearance();
  for (const auto& [appearance, name] : bothAppearances) {
    SCOPED_TRACE(name);
    theme.setAppearance(appearance);
    // Lets the widgets take up the new palette before `check` looks at them.
    QApplication::processEvents();
    // A failed assertion inside `check` returns from `check` alone, so the other appearance is
    // still tried and the old one restored.
    check();
  }
  theme.setAppearance(before);
}

void expectTextInLinkColour(QWidget& widget) {
  widget.show();
  inBothAppearances([&] {
    const QColor link = QApplication::palette().color(QPalette::Link);
    // The fixed format without alpha makes the pixels comparable with the opaque link colour.
    const QImage drawn = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A few levels either way for the rounding of the blend; the two appearances' link
    // colours lie further apart than that.
    constexpr int slack = 3;
    // One matching pixel is enough, as smoothed text has few pixels in its full colour. The flag
    // ends both loops.
    bool found = false;
    for (int y = 0; y < drawn.height() && !found; ++y)
      for (int x = 0; x < drawn.width() && !found; ++x) {
        const QColor pixel = drawn.pixelColor(x, y);
        found = std::abs(pixel.red() - link.red()) <= slack &&
                std::abs(pixel.green() - link.green()) <= slack &&
                std::abs(pixel.blue() - link.blue()) <= slack;
      }
    EXPECT_TRUE(found) << "no pixel in " << link.name().toStdString();
  });
}

namespace {

// A button's fill beside its left edge, clear of centred text and inside the frame.
QColor fillBesideLeftEdge(QAbstractButton& button) {
  const QImage drawn = button.grab().toImage();
  return drawn.pixelColor(6, drawn.height() / 2);
}

// The sum of the differences in red, green and blue, from 0 to 765. For example, #ffffff and
// #f0f0f0 differ by 15 in each channel and lie 45 apart.
int colourDistance(const QColor& one, const QColor& other) {
  return std::abs(one.red() - other.red()) + std::abs(one.green() - other.green()) +
         std::abs(one.blue() - other.blue());
}

} // namespace

void expectButtonFollowsAppearance(QAbstractButton& button) {
  inBothAppearances([&] {
    // The limit of 60 below allows about 20 levels in each channel.
    const QColor fill = fillBesideLeftEdge(button);
    const QColor expected = QApplication::palette().color(QPalette::Button);
    // The style shades the button a little; the two appearances lie much further apart.
    EXPECT_LE(colourDistance(fill, expected), 60)
        << fill.name().toStdString() << " for " << expected.name().toStdString();
  });
}

void expectChosenSegmentStandsOut(const QList<QAbstractButton*>& segments,
                                  const QAbstractButton& chosen) {
  const auto fill = [](QAbstractButton& segment) { return fillBesideLeftEdge(segment); };
  inBothAppearances([&] {
    // `grab()` is not const, hence the cast; the button is only drawn.
    const QColor chosenFill = fill(const_cast<QAbstractButton&>(chosen));
    for (QAbstractButton* segment : segments) {
      if (segment == &chosen)
        continue;
      SCOPED_TRACE(segment->text().toStdString());
      const QColor other = fill(*segment);
      // A distance of 120 equals 40 levels in each channel, twice what
      // `expectButtonFollowsAppearance` lets pass as shading.
      EXPECT_GE(colourDistance(chosenFill, other), 120) << chosenFill.name().toStdString() << " beside "
                               << other.name().toStdString();
    }
  });
}

void expectFramedApartFromWhatSurroundsIt(const QWidget& box) {
  QWidget* window = box.window();
  inBothAppearances([&] {
    // Across the left edge, halfway down: two pixels beside the box, then three of its own.
    const QPoint edge = box.mapTo(window, QPoint(0, box.height() / 2));
    // The strip starts two pixels left of the box; with the box at 1 it would start at -1, outside
    // the window.
    ASSERT_GE(edge.x(), 2) << box.objectName().toStdString() << " at the window's edge";
    const QImage drawn = window->grab(QRect(edge.x() - 2, edge.y(), 5, 1)).toImage();
    const QColor beside = drawn.pixelColor(0, 0);
    // All three of the box's own pixels are handed over, so the frame need not lie in the very
    // first one.
    EXPECT_GE(strongestContrast(drawn.copy(2, 0, 3, 1), beside), 3.0)
        << box.objectName().toStdString() << " on " << beside.name().toStdString();
  });
}

void expectFlatBarShowing(double share, const QImage& image, const QRect& place,
                          const QColor& surrounding) {
  const QImage bar = image.copy(place);
  const int row = bar.height() / 2;
  // Well inside each part, clear of the round ends and of the border between them.
  const int doneX = static_cast<int>(bar.width() * share / 2);
  const int leftX = static_cast<int>(bar.width() * (1 + share) / 2);
  const QColor done = bar.pixelColor(doneX, row);
  const QColor left = bar.pixelColor(leftX, row);
  // Each column must have one colour from top to bottom, without a gradient or gloss; the two
  // outer rows at either end belong to the frame.
  for (int y = 2; y < bar.height() - 2; ++y) {
    ASSERT_EQ(bar.pixelColor(doneX, y).name().toStdString(), done.name().toStdString())
        << "the part done, row " << y;
    ASSERT_EQ(bar.pixelColor(leftX, y).name().toStdString(), left.name().toStdString())
        << "the part left, row " << y;
  }
  // Walks right until the colour changes. In the example above it stops at 49, so `doneEnd + 1` is
  // 50, the width expected.
  int doneEnd = doneX;
  while (doneEnd + 1 < bar.width() && bar.pixelColor(doneEnd + 1, row) == done)
    ++doneEnd;
  EXPECT_NEAR(doneEnd + 1, bar.width() * share, 2) << "the part done";
  EXPECT_GE(contrastRatio(done, left), 3.0)
      << "done " << done.name().toStdString() << ", left " << left.name().toStdString();
  EXPECT_GE(contrastRatio(done, surrounding), 3.0)
      << "done " << done.name().toStdString() << " on " << surrounding.name().toStdString();
  // The part left may be close to the surroundings in colour, so the frame has to mark the bar's
  // extent: here at the right end, below along the top.
  EXPECT_GE(strongestContrast(bar.copy(bar.width() - 3, row, 3, 1), surrounding), 3.0)
      << "the frame at the end";
  EXPECT_GE(strongestContrast(bar.copy(leftX, 0, 1, 3), surrounding), 3.0)
      << "the frame along the part left";
}

void expectDrawsBare(const QWidget& control) {
  QWidget* window = control.window();
  const QRect area(control.mapTo(window, QPoint(0, 0)), control.size());
  // One column more on the left: the colour beside the control.
  const QImage drawn = window->grab(area.adjusted(-1, 0, 0, 0)).toImage();
  // Everything that differs from this one colour counts as drawn, however faintly, so the control
  // must lie on an even ground.
  const QColor beside = drawn.pixelColor(0, drawn.height() / 2);
  int ring = 0;
  int symbol = 0;
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x) {
      // The extra column shifts the image by one: column `x` of the control is column `x + 1`
      // here.
      if (drawn.pixelColor(x + 1, y).rgb() == beside.rgb())
        continue;
      // The edge is a band two pixels wide. In a control of 20 by 20 it takes columns and rows 0,
      // 1, 18 and 19 and leaves 16 by 16 for the symbol.
      const bool edge = x < 2 || y < 2 || x >= area.width() - 2 || y >= area.height() - 2;
      ++(edge ? ring : symbol);
    }
  EXPECT_EQ(ring, 0) << "pixels drawn at the edge of " << control.objectName().toStdString();
  // A control that draws nothing at all would pass the check of its edge, so the symbol is asked
  // for too.
  EXPECT_GT(symbol, 0) << control.objectName().toStdString() << " draws nothing";
}

void expectAlertKeepsWordsWhole(QMessageBox& box, const QString& text, const QString& informative) {
  const auto expectWhole = [&](const char* when) {
    SCOPED_TRACE(when);
    QApplication::processEvents();
    // The labels are found by the names that `QMessageBox` gives them, and again on each call, so
    // no pointer is kept across a change of appearance.
    const auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(wordSplits(*message, text), QStringList());
    if (informative.isEmpty())
      return;
    const auto* explanation = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(explanation, nullptr);
    EXPECT_EQ(wordSplits(*explanation, informative), QStringList());
  };
  ColloquayTheme& theme = ColloquayTheme::instance();
  const ColloquayTheme::Appearance before = theme.appearance();
  ASSERT_TRUE(box.isVisible());
  expectWhole("as opened");
  // The width as opened is the measure: a change of appearance lays the box out again and must not
  // make it narrower or wider.
  const int width = box.width();
  for (const auto& [appearance, name] : bothAppearances) {
    theme.setAppearance(appearance);
    expectWhole(name);
    EXPECT_EQ(box.width(), width) << name;
  }
  // Reached even after a failed assertion in `expectWhole`, since that returns from the lambda
  // alone.
  theme.setAppearance(before);
  expectWhole("back");
  EXPECT_EQ(box.width(), width);
}

void saveShot(QWidget& widget, const QString& name, std::chrono::milliseconds settle) {
  // Without the folder variable nothing happens, not even the `show()` below, so a test must not
  // count on this call to show or resize its widget.
  const QString folder = qEnvironmentVariable("COLLOQUAY_SHOTS_DIR");
  if (folder.isEmpty())
    return;
  QDir().mkpath(folder);
  // A run under another locale (zh_CN) keeps its own shots beside those of the C locale.
  const QString locale = qEnvironmentVariable("COLLOQUAY_TEST_LOCALE").section(QLatin1Char('.'), 0, 0);
  const QString stem = locale.isEmpty() ? name : QStringLiteral("%1-%2").arg(name, locale);
  ColloquayTheme& theme = ColloquayTheme::instance();
  const ColloquayTheme::Appearance before = theme.appearance();
  // A window a test made larger than its screen (1100 × 720 on a 1024 × 600 one) is shown as
  // a user would have it, within the screen's room.
  if (widget.isWindow())
    widget.resize(widget.size().boundedTo(roomOnScreen(widget)));
  widget.show();
  for (const auto& [appearance, suffix] : bothAppearances) {
    theme.setAppearance(appearance);
    // Lets the palette change, the layout and the window system's exposure settle.
    QApplication::processEvents();
    QTest::qWait(int(settle.count()));
    // All three parts are put in by one call, so a "%" in the folder's name is not taken for a
    // placeholder.
    const QString path = QStringLiteral("%1/%2-%3.png").arg(folder, stem, QLatin1String(suffix));
    // On a real display the screen is read, so sheets and alerts over the window show too.
    const bool onDisplay = QGuiApplication::platformName() == QLatin1String("xcb");
    // A window is taken with the frame its window manager draws; any other widget only by its own
    // area, turned into screen coordinates.
    const QRect frame = widget.window() == &widget ? widget.frameGeometry()
                                                   : QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    const QPixmap shot = onDisplay ? widget.screen()->grabWindow(0, frame.x(), frame.y(),
                                                                 frame.width(), frame.height())
                                   : widget.grab();
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
  }
  theme.setAppearance(before);
}

} // namespace tov::test
