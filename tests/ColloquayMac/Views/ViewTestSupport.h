#pragma once

// Helpers of the view tests: a seeded home with a real database, and screenshots.

#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "support/AsyncTestSupport.h"
#include "tests/ColloquayMac/Views/PixelMeasures.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QColor;
class QImage;
class QMessageBox;
class QRect;
class QWidget;

namespace tov {
struct AudioLevel;
enum class Track;
class AppDatabase;
class AppModel;
class AudioCapture;
class EngineEnvironment;
class RecordingSession;
enum class CaptureMode;
}

namespace tov::test {

class ScriptedCapture;

// A home of its own for one test: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME (and QSettings)
// point into a temporary folder while the object lives. Seeded, the data folder "Colloquay" (mode 0700)
// holds "colloquay.sqlite" with the project "产品评审" and its meetings "周一产品例会"
// (transcript and notes) and "客户访谈：交付计划" (transcript), the uncategorised meeting
// "预算讨论" (nothing transcribed), and in the project the person 张三 (aliases 老张, 张总),
// a todo and a learning card. Empty, the folders exist and nothing else.
class SeededHome {
public:
  enum class Contents { seeded, empty };

  explicit SeededHome(Contents contents = Contents::seeded);
  ~SeededHome();
  SeededHome(const SeededHome&) = delete;
  SeededHome& operator=(const SeededHome&) = delete;

  [[nodiscard]] QString home() const;
  [[nodiscard]] QString dataFolder() const;  // $XDG_DATA_HOME/Colloquay
  [[nodiscard]] QString databasePath() const;
  // The seeded store, open (none for an empty home).
  [[nodiscard]] const std::shared_ptr<AppDatabase>& database() const { return m_database; }
  // Drops this object's connection, for code that opens the file itself, once its store has
  // ended.
  void closeDatabase();
  // Stores a speech service on 127.0.0.1 as the default, its key in the keyring: an
  // application started after this can record whatever the locale (it sets on-device
  // transcription up by itself only for English, the one model the machine has).
  void addSpeechService();

  ProjectRecord project;          // "产品评审"
  MeetingRecord weekly;           // "周一产品例会", in project
  MeetingRecord interview;        // "客户访谈：交付计划", in project
  MeetingRecord budget;           // "预算讨论", uncategorised

private:
  void seed();

  QTemporaryDir m_dir;
  QByteArray m_oldHome, m_oldData, m_oldConfig;
  std::shared_ptr<AppDatabase> m_database;
};

// The keyring service under which the application keeps the services' keys.
[[nodiscard]] inline QString providersKeyringService() {
  return QStringLiteral("local.colloquay.Colloquay.providers");
}

// Captures whose start the test scripts, for a real recording session (the "fake session"
// of the view tests): they run at once, or wait while held, or fail.
class ScriptedCaptures {
public:
  using Factory = std::function<std::shared_ptr<AudioCapture>(CaptureMode)>;
  ScriptedCaptures();
  ~ScriptedCaptures();
  [[nodiscard]] Factory factory();
  // Starts wait from now on until releaseStarts().
  void holdStarts();
  void releaseStarts();
  // The next capture fails to start with this text.
  void failNextStart(const QString& message);
  // The newest capture made delivers these levels, or this warning, as a running capture
  // does (nothing without a capture).
  void deliverLevels(const std::map<Track, AudioLevel>& levels);
  void deliverWarning(const QString& warning);
  // The modes of the captures made so far, in order.
  [[nodiscard]] QList<CaptureMode> modes() const;
  // The newest capture made while it lives (none before); holding it keeps it alive.
  [[nodiscard]] std::shared_ptr<ScriptedCapture> newest() const;

private:
  struct State;
  std::shared_ptr<State> m_state;
};

// A session over the home's database and data folder with the given captures.
[[nodiscard]] std::unique_ptr<RecordingSession> makeSession(const SeededHome& home,
                                                            ScriptedCaptures& captures);

// Drives `session` through its real operations: each returns once the phase it names is
// reached (startRecordingHeld leaves the session in starting while the captures are held;
// its task is kept by the session driver until released).
class SessionDriver {
public:
  explicit SessionDriver(RecordingSession& session);
  ~SessionDriver();
  void startMonitoring();
  void startRecording();
  void startRecordingHeld(ScriptedCaptures& captures);
  void finishHeldStart(ScriptedCaptures& captures);
  void stop();

private:
  RecordingSession& m_session;
  struct Pending;
  std::unique_ptr<Pending> m_pending;
};

// Destroys `model` and lets its engine end as the application's quit does, before the test
// goes on or its home goes: the model's tasks that still hold the engine or its store take
// their results, its threads stop and its database closes. A seeded home's store, which an
// engine built on it shares, stays for the test's own reads and ends with the home. `held`
// is the test's own hold on the engine, if it has one; it is let go too.
void releaseModel(std::unique_ptr<AppModel>& model,
                  std::shared_ptr<EngineEnvironment>* held = nullptr);

// Types `text` into the focused part of `widget` as the user would, one key event carrying
// the whole text (QTest::keyClicks takes ASCII only, and Chinese comes from an input method
// as whole texts anyway). The widget's edit signals fire as for typing.
void typeText(QWidget& widget, const QString& text);

// Runs the layout requests waiting in the event queue and those they lead to (a child
// shown or hidden lays out its parent, then the window), as the next turns of the event loop
// would, so that positions read afterwards are where the user sees them.
void settleLayouts();

// Shows `page`, a child of `window`, at the width the detail column has in the smallest main
// window; as there, the page gets that width even below what its layout asks for.
void showInNarrowWindow(QWidget& window, QWidget& page);
// Expects each of `widgets` to lie wholly within `page`, and none to cover another.
void expectSideBySide(const QWidget& page, const QList<const QWidget*>& widgets);

// Expects `a` and `b`, side by side in one row, to be equally tall and to share their top
// edge, as the controls of one toolbar do.
void expectLevel(const QWidget& a, const QWidget& b);

// Expects `line` (a label, or a button drawn from its left edge) to start where the text
// of `box` starts, as lines that belong to a check box's label do, not under the box itself.
void expectStartsUnderTheText(const QCheckBox& box, const QWidget& line);

// The busy indicators and progress bars shown in `widget`: where work is under way, exactly
// one of them.
[[nodiscard]] QList<const QWidget*> shownProgressIndicators(const QWidget& widget);
// Expects `widget` to show one of them, and that one the spinner of work of unknown length.
void expectOneSpinner(const QWidget& widget);

// Expects `widget` to draw its text in the link colour of the theme's palette, first under the
// light appearance, then after a change to dark; the appearance returns to what it was.
// Glyph strokes have fully covered pixels, so the colour shows exactly among them.
void expectTextInLinkColour(QWidget& widget);

// Expects `button` (shown) to be filled in the button colour of the theme's palette, first
// under the light appearance, then after a change to dark; the appearance returns to what it was.
void expectButtonFollowsAppearance(QAbstractButton& button);

// Expects every drop-down shown in `root` to be filled with the field colour of the theme's
// palette, as text fields are, whatever background its page paints: first under the light
// appearance, then the dark one; the appearance returns to what it was.
void expectDropDownsFilledAsFields(QWidget& root);

// Expects the chosen one of `segments` (the shown buttons of one segmented picker) to differ
// clearly in colour from each other segment, first under the light appearance, then the dark
// one; the appearance returns to what it was.
void expectChosenSegmentStandsOut(const QList<QAbstractButton*>& segments,
                                  const QAbstractButton& chosen);

// Runs `check` under the light appearance, then the dark one, each named in the trace of its
// failures and with the change of palette processed; the appearance returns to what it was.
void inBothAppearances(const std::function<void()>& check);

// Expects the frame of `box` (a list box, shown) to stand at 3:1 from the colour just outside
// it, first under the light appearance, then the dark one; the appearance returns to what it was.
void expectFramedApartFromWhatSurroundsIt(const QWidget& box);

// Expects the progress bar that takes `place` of `image` to be a flat track showing its `share`
// (0 to 1) over `surrounding`: the part done and the part left each one colour inside the
// frame, 3:1 apart, the part done and the frame round the part left at 3:1 from `surrounding`,
// and the part done as long as its share of the bar.
void expectFlatBarShowing(double share, const QImage& image, const QRect& place,
                          const QColor& surrounding);

// Expects `control` (shown) to draw its symbol with nothing around it: a ring two pixels wide
// just inside its rectangle shows the colour just beside it, as no frame or fill does.
void expectDrawsBare(const QWidget& control);

// Expects the open alert `box`, showing the message `text` and the explanation `informative`,
// to end no line of either inside a word and to cut none off (see wordSplits in ShownText.h):
// as it is, then after a change to each appearance (which makes the box lay itself out anew),
// at the width it opened with. The appearance returns to what it was.
void expectAlertKeepsWordsWhole(QMessageBox& box, const QString& text, const QString& informative);

// The child of `parent` of that type and object name; a failure of the test when there is none.
template <typename Widget>
Widget& namedChild(const QObject& parent, const char* name) {
  auto* found = parent.findChild<Widget*>(QString::fromLatin1(name));
  if (!found)
    ADD_FAILURE() << "no " << name;
  return *found;
}

// With COLLOQUAY_SHOTS_DIR set, writes `widget` as NAME-light.png and NAME-dark.png into
// that folder (showing it first, a window within the room of its screen); the appearance
// returns to what it was. Does nothing otherwise. Real rendering needs QT_QPA_PLATFORM=xcb under the test script's display.
// `settle` is the wait before each picture: web pages (diagrams) need seconds, not 150 ms.
void saveShot(QWidget& widget, const QString& name,
              std::chrono::milliseconds settle = std::chrono::milliseconds(150));

} // namespace tov::test
