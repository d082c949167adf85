#include "tests/TovEngine/RecordingByEar.h"

#include "TovAudio/Capture/AudioCaptureFactory.h"
#include "TovEngine/Recording/RecordingSession.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Values/MeetingSnapshot.h"
#include "support/AsyncTestSupport.h"
#include "support/PulseTestSupport.h"
#include "tests/TovEngine/RecordingTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <map>

namespace tov::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The chunk files' format (chunksOf): 16 kHz mono.
constexpr double chunkRate = 16000.0;
// A tone, and the silence around it; sounds lie far enough apart that a track which holds
// one up to `searchRadius` away from its place is still matched with the right one.
constexpr double leadIn = 0.3;
constexpr double toneLength = 0.15;
constexpr double tail = 0.35;
constexpr auto betweenSounds = 1700ms;
constexpr double searchRadius = 1.3;
constexpr double toneHz = 1000.0;
// Well below what the slow microphone's 2 kHz can hold (1 kHz, at which a tone's samples
// fall on its zero crossings).
constexpr double slowMicrophoneToneHz = 250.0;

double seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// A moment the test knows only as lying between two readings of the clock: before it was
// asked for, and after the call that asked for it had returned.
struct Window {
  Clock::time_point from;
  Clock::time_point to;
};

// The samples of a track, its chunk files one after the other.
std::vector<float> trackSamples(const MeetingSnapshot& snapshot, const QString& root, Track track) {
  std::vector<AudioChunkRecord> chunks;
  for (const AudioChunkRecord& chunk : snapshot.chunks)
    if (chunk.track == track)
      chunks.push_back(chunk);
  std::sort(chunks.begin(), chunks.end(),
            [](const AudioChunkRecord& a, const AudioChunkRecord& b) { return a.index < b.index; });
  std::vector<std::int16_t> samples;
  for (const AudioChunkRecord& chunk : chunks)
    (void)appendWavSamples(QDir(root).filePath(chunk.relativePath), samples);
  std::vector<float> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(),
                 [](std::int16_t value) { return static_cast<float>(value) / 32768.0f; });
  return out;
}

// The length of a track's full track file (the track's name and ".caf" in the meeting's
// folder): all of it, where the chunk files leave out a last piece too short to transcribe.
double fullTrackSeconds(const QString& root, const QString& meetingID, Track track) {
  const QString path = QDir(root).filePath(QStringLiteral("meetings/%1/%2.caf")
                                               .arg(meetingID, track == Track::mic ? QStringLiteral("mic")
                                                                                   : QStringLiteral("system")));
  const std::optional<SF_INFO> info = soundFileInfo(path);
  return info && info->samplerate > 0 ? static_cast<double>(info->frames) / info->samplerate : 0;
}

// The longest run without a sample above the onset threshold within [from, to) seconds.
double longestSilence(const std::vector<float>& samples, double from, double to) {
  const auto begin = static_cast<std::size_t>(std::clamp(from, 0.0, static_cast<double>(samples.size()) / chunkRate) * chunkRate);
  const auto end = static_cast<std::size_t>(std::clamp(to, 0.0, static_cast<double>(samples.size()) / chunkRate) * chunkRate);
  std::size_t longest = 0;
  std::size_t run = 0;
  for (std::size_t i = begin; i < end; ++i) {
    run = std::abs(samples[i]) > 0.1f ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) / chunkRate;
}

// The onset of a track that is the tone it should hold there: the nearest to where the tone
// belongs, within the search radius; for a tone it should not hold, any onset across where
// the tone would be.
std::optional<double> onsetFor(const std::vector<double>& onsets, const HeardOnTrack& track) {
  const double at = (track.earliest + track.latest) / 2;
  std::optional<double> nearest;
  for (const double onset : onsets) {
    const bool near = track.expected ? std::abs(onset - at) <= searchRadius
                                     : onset >= track.earliest - 0.1 && onset <= track.latest + toneLength + 0.1;
    if (near && (!nearest || std::abs(onset - at) < std::abs(*nearest - at)))
      nearest = onset;
  }
  return nearest;
}

// The silence at the end of `samples`, in frames: of a track that always hums, what the stop
// padded it with, the part of the recording its source had not recorded yet.
std::size_t silenceAtTheEnd(const std::vector<float>& samples) {
  const auto sound = std::find_if(samples.rbegin(), samples.rend(), [](float sample) { return sample != 0; });
  return static_cast<std::size_t>(sound - samples.rbegin());
}

// Where `samples` step far above the signal around them, away from the tones' own edges
// (each tone begins and ends at once, at a sample of its own), before the silence the stop
// put at their end.
std::vector<double> stepsAwayFromTheTones(const std::vector<float>& samples, const std::vector<double>& onsets) {
  constexpr double edge = 0.010;
  SoundMeter meter(chunkRate);
  meter.take(samples.data(), samples.size() - silenceAtTheEnd(samples));
  std::vector<double> steps;
  for (const double at : meter.audibleStepsAt()) {
    const bool atAnEdge = std::any_of(onsets.begin(), onsets.end(), [at](double onset) {
      return std::abs(at - onset) < edge || std::abs(at - onset - toneLength) < edge;
    });
    if (!atAnEdge)
      steps.push_back(at);
  }
  return steps;
}

class EarRun {
public:
  EarRun(EarCase earCase, EarOptions options) : m_case(earCase), m_options(options) {}

  EarRecording run() {
    if (const QString problem = m_server.start(); !problem.isEmpty())
      return failed(problem);
    const bool drifting = m_case == EarCase::driftingMicrophone || m_case == EarCase::microphoneStall;
    m_rig.emplace(PrivateSoundServer::speakers, !m_options.slowMicrophone && !drifting);
    if (drifting)
      m_toldMicrophone.emplace(16000, TestMicrophone::Feed::tonesOverAHum, m_options.microphonePpm);
    else if (m_options.slowMicrophone)
      m_toldMicrophone.emplace(2000, TestMicrophone::Feed::tones);
    m_result.microphoneLatency = sourceLatencySeconds(microphone());
    m_database = AppDatabase::open(m_dir.filePath(QStringLiteral("colloquay.sqlite")),
                                   QStringLiteral("DEVICE-TEST"));
    m_root = m_dir.filePath(QStringLiteral("root"));
    RecordingSession::Dependencies dependencies;
    dependencies.database = m_database;
    dependencies.rootDirectory = m_root;
    dependencies.makeCapture = [](CaptureMode mode) { return AudioCaptureFactory::make(mode); };
    dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
    dependencies.retryDelays = {100ms, 100ms, 100ms};
    m_session = std::make_unique<RecordingSession>(std::move(dependencies));

    switch (m_case) {
    case EarCase::start:
      if (!start())
        return m_result;
      hear(QStringLiteral("first"));
      hear(QStringLiteral("second"));
      hear(QStringLiteral("third"));
      break;
    case EarCase::microphoneGoneAcrossTheStart:
      if (!monitor())
        return m_result;
      unloadMicrophone();
      if (!eventually([&] { return !m_session->isCaptureLive(); }, 10s))
        return failed(QStringLiteral("the capture did not notice that the microphone went"));
      runFor(500ms);
      if (!startRecording())
        return m_result;
      hear(QStringLiteral("while the microphone is gone"), false, true);
      loadMicrophone();
      if (!eventually([&] { return m_session->isCaptureLive() && sourceIsRecordedFrom(microphone()); }, 20s))
        return failed(QStringLiteral("the microphone did not come back"));
      runFor(500ms);
      hear(QStringLiteral("after the microphone's return"));
      hear(QStringLiteral("later"));
      break;
    case EarCase::outputSwitch:
      if (!start())
        return m_result;
      hear(QStringLiteral("before the switch"));
      m_rig->switchToHeadphones();
      // Into the new output at once: its sound is the first the computer's audio takes from it.
      hear(QStringLiteral("right after the switch"));
      hear(QStringLiteral("later"));
      break;
    case EarCase::outputSwitchToAQuietOutput:
      if (!start())
        return m_result;
      hear(QStringLiteral("before the switch"));
      m_rig->plugInHeadphones();
      // The computer's audio records the new output, which then stays silent for a while.
      if (!eventually([&] { return sourceIsRecordedFrom(SharedSoundRig::headphones + QStringLiteral(".monitor")); }, 10s))
        return failed(QStringLiteral("the computer's audio did not move to the new output"));
      runFor(m_options.quietAfterTheSwitch);
      hear(QStringLiteral("first into the new output"), true, true, true);
      hear(QStringLiteral("later"));
      break;
    case EarCase::soundServerRestart:
      if (!start())
        return m_result;
      hear(QStringLiteral("before the restart"));
      m_server.kill();
      runFor(1s);
      if (const QString problem = m_server.start(); !problem.isEmpty())
        return failed(problem);
      m_rig->reload();
      if (m_toldMicrophone)
        m_toldMicrophone->load();
      if (!eventually([&] { return sourceIsRecordedFrom(microphone()); }, 20s))
        return failed(QStringLiteral("the microphone did not come back after the restart"));
      runFor(1s);
      // The computer's audio, once its server is lost, stays silent for the rest of the
      // recording.
      hear(QStringLiteral("after the restart"), true, false);
      break;
    case EarCase::pauseAndResume:
      if (!start())
        return m_result;
      hear(QStringLiteral("before the pause"));
      m_pause = during([&] { m_session->pause(); });
      hear(QStringLiteral("while paused"), false, false);
      m_resume = during([&] { m_session->resume(); });
      hear(QStringLiteral("after the resume"));
      hear(QStringLiteral("later"));
      break;
    case EarCase::driftingMicrophone: {
      if (!start())
        return m_result;
      const auto began = Clock::now();
      while (Clock::now() - began < m_options.length && m_result.problem.isEmpty())
        hear(QStringLiteral("at %1 s").arg(seconds(Clock::now() - began), 0, 'f', 1));
      break;
    }
    case EarCase::playerSetGoingLate:
      if (!start())
        return m_result;
      runFor(m_options.playerAfter);
      playOn();
      break;
    case EarCase::microphoneStall:
      if (!start())
        return m_result;
      hear(QStringLiteral("before the stall"));
      m_toldMicrophone->stall(m_options.stall);
      runFor(m_options.stall);
      for (int tone = 1; tone <= m_options.tonesAfterTheStall; ++tone)
        hear(QStringLiteral("tone %1 after the stall").arg(tone));
      break;
    case EarCase::stopRightAfterTheMicrophoneReturns:
      if (!start())
        return m_result;
      hear(QStringLiteral("before the outage"));
      unloadMicrophone();
      if (!eventually([&] { return !m_session->isCaptureLive(); }, 10s))
        return failed(QStringLiteral("the capture did not notice that the microphone went"));
      hear(QStringLiteral("while the microphone is gone"), false, true);
      loadMicrophone();
      // As soon as the microphone's new stream records, before its audio may have come.
      if (!eventually([&] { return sourceIsRecordedFrom(microphone()); }, 20s))
        return failed(QStringLiteral("the microphone did not come back"));
      break;
    }
    if (!m_result.problem.isEmpty())
      return m_result;
    if (!stop())
      return m_result;
    measure();
    return m_result;
  }

private:
  template <typename Action>
  static Window during(Action&& action) {
    Window window;
    window.from = Clock::now();
    action();
    window.to = Clock::now();
    return window;
  }

  [[nodiscard]] QString microphone() const {
    return m_toldMicrophone ? TestMicrophone::source : SharedSoundRig::microphone;
  }

  void unloadMicrophone() {
    if (m_toldMicrophone)
      m_toldMicrophone->unload();
    else
      m_rig->unloadMicrophone();
  }

  void loadMicrophone() {
    if (m_toldMicrophone)
      m_toldMicrophone->load();
    else
      m_rig->loadMicrophone();
  }

  EarRecording failed(const QString& problem) {
    if (m_result.problem.isEmpty())
      m_result.problem = problem;
    return m_result;
  }

  bool monitor() {
    runToEnd(m_session->startMonitoring(CaptureMode::micAndSystem));
    if (m_session->phase().kind != RecordingPhase::Kind::monitoring) {
      failed(QStringLiteral("monitoring did not start: ") + m_session->phase().message);
      return false;
    }
    return true;
  }

  bool startRecording() {
    m_begin = during([&] {
      runToEnd(m_session->startRecording(CaptureMode::micAndSystem, QStringLiteral("CONFIG"), chunksOf(2),
                                         false, QString(), false));
    });
    if (m_session->phase().kind != RecordingPhase::Kind::recording) {
      failed(QStringLiteral("the recording did not start: ") + m_session->phase().message);
      return false;
    }
    m_meetingID = m_session->phase().meetingID;
    return true;
  }

  // The form's level meter runs for a while, then the recording takes its capture over; or
  // the recording starts on its own.
  bool start() {
    if (!m_options.onTheForm)
      return startRecording();
    if (!monitor())
      return false;
    runFor(*m_options.onTheForm);
    return startRecording();
  }

  // One tone into the outputs that reach both tracks; where each played it is noted.
  void hear(const QString& when, bool onMic = true, bool onSystem = true, bool intoAQuietOutput = false) {
    if (!m_result.problem.isEmpty())
      return;
    const QStringList outputs = m_rig->outputs();
    // Each output's player is made first and all are set going at once: the outputs get the
    // tone at one moment, as from one player, however long a busy machine takes to make them.
    std::vector<std::unique_ptr<Playback>> playbacks;
    for (const QString& output : outputs)
      playbacks.push_back(std::make_unique<Playback>(
          std::vector<SoundStretch>{{leadIn, false}, {toneLength, true}, {tail, false}}, output, toneHz,
          Playback::Start::held));
    for (const std::unique_ptr<Playback>& playback : playbacks)
      playback->start();
    // The slow microphone hears the tone as the speakers' tone begins, about; once it is
    // recorded from, its feeder goes on (before that it lets what nobody takes go).
    if (m_toldMicrophone && onMic) {
      const std::int64_t taken = m_toldMicrophone->framesTaken();
      if (!eventually([&] { return m_toldMicrophone->framesTaken() - taken >= 400; }, 10s)) {
        failed(QStringLiteral("the microphone took nothing before the tone %1").arg(when));
        return;
      }
    }
    if (m_toldMicrophone)
      m_toldMicrophone->toneAt(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(leadIn)),
                               toneLength, m_options.slowMicrophone ? slowMicrophoneToneHz : toneHz);
    std::map<QString, Clock::time_point> playedAt;
    for (std::size_t i = 0; i < playbacks.size(); ++i) {
      const std::vector<std::optional<Clock::time_point>> played = playbacks[i]->finish();
      if (!playbacks[i]->problem().isEmpty() || played.size() != 1 || !played.front()) {
        failed(QStringLiteral("the tone %1 was not played into %2: %3")
                   .arg(when, outputs[static_cast<qsizetype>(i)], playbacks[i]->problem()));
        return;
      }
      playedAt[outputs[static_cast<qsizetype>(i)]] = *played.front();
    }
    Clock::time_point byMic = playedAt.at(outputs.front());
    if (m_toldMicrophone) {
      const std::optional<Clock::time_point> heard = m_toldMicrophone->toneHeardAt();
      if (onMic && !heard) {
        failed(QStringLiteral("the microphone did not take the tone %1").arg(when));
        return;
      }
      byMic = heard.value_or(byMic);
    }
    // Only a microphone that hears the speakers says when they played it: the slow one is told
    // the tone later, and the speakers it leaves idle hold a player back themselves.
    m_played.push_back({when, onMic, onSystem, byMic, playedAt.at(m_rig->output()), m_resume.has_value(),
                        intoAQuietOutput && !m_toldMicrophone});
    runFor(betweenSounds);
  }

  // One player set going now that plays on, a tone every few seconds, for long enough that a
  // wrong drift shows: a stream resampled 1000 ppm off the clock moves 20 ms in 20 s.
  void playOn() {
    constexpr int tones = 7;
    constexpr double between = 4.0;
    std::vector<SoundStretch> stretches{{leadIn, false}};
    for (int tone = 0; tone < tones; ++tone) {
      stretches.push_back({toneLength, true});
      stretches.push_back({between - toneLength, false});
    }
    Playback playback(stretches, m_rig->output(), toneHz, Playback::Start::held);
    playback.start();
    const std::vector<std::optional<Clock::time_point>> played = playback.finish();
    if (!playback.problem().isEmpty() || played.size() != static_cast<std::size_t>(tones)) {
      failed(QStringLiteral("the player's tones were not played: ") + playback.problem());
      return;
    }
    for (int tone = 0; tone < tones; ++tone) {
      if (!played[static_cast<std::size_t>(tone)]) {
        failed(QStringLiteral("the player's tone %1 was not played").arg(tone + 1));
        return;
      }
      const Clock::time_point at = *played[static_cast<std::size_t>(tone)];
      m_played.push_back({QStringLiteral("tone %1 of a player set going late").arg(tone + 1), true, true, at, at,
                          false, false});
    }
    runFor(500ms);
  }

  bool stop() {
    std::optional<CaptureSummary> summary;
    m_stop = during([&] { summary = runToEnd(m_session->stopRecording()); });
    if (!summary) {
      failed(QStringLiteral("the recording did not stop"));
      return false;
    }
    m_result.errors = summary->errors;
    return true;
  }

  void measure() {
    // The paused time, as the test knows it, is not on the recording's time.
    if (m_pause && m_resume) {
      m_pausedAtLeast = seconds(m_resume->from - m_pause->to);
      m_pausedAtMost = seconds(m_resume->to - m_pause->from);
    }
    m_result.shortest = seconds(m_stop.from - m_begin.to) - m_pausedAtMost;
    m_result.longest = seconds(m_stop.to - m_begin.from) - m_pausedAtLeast;

    const std::optional<MeetingSnapshot> snapshot = m_database->fetchMeetingSnapshot(m_meetingID);
    if (!snapshot) {
      failed(QStringLiteral("the meeting is not stored"));
      return;
    }
    const std::vector<float> mic = trackSamples(*snapshot, m_root, Track::mic);
    const std::vector<float> system = trackSamples(*snapshot, m_root, Track::system);
    m_result.micSeconds = fullTrackSeconds(m_root, m_meetingID, Track::mic);
    m_result.systemSeconds = fullTrackSeconds(m_root, m_meetingID, Track::system);
    m_result.micOnsetsAt = soundOnsets(mic, chunkRate);
    m_result.systemOnsetsAt = soundOnsets(system, chunkRate);
    if (m_case == EarCase::driftingMicrophone || m_case == EarCase::microphoneStall) {
      m_result.micStepsAt = stepsAwayFromTheTones(mic, m_result.micOnsetsAt);
      m_result.systemStepsAt = stepsAwayFromTheTones(system, m_result.systemOnsetsAt);
      m_result.micSilenceAtTheEnd = static_cast<double>(silenceAtTheEnd(mic)) / chunkRate;
    }

    for (const Played& played : m_played) {
      HeardSound sound;
      sound.when = played.when;
      sound.mic = placed(played.byMic, played.afterResume, played.onMic, mic, m_result.micOnsetsAt);
      sound.system = placed(played.bySystem, played.afterResume, played.onSystem, system, m_result.systemOnsetsAt);
      sound.apart = seconds(played.bySystem - played.byMic);
      sound.intoAQuietOutput = played.intoAQuietOutput;
      m_result.sounds.push_back(sound);
    }
  }

  // Where a track should hold a tone its output played at `at`, and where it does.
  [[nodiscard]] HeardOnTrack placed(Clock::time_point at, bool afterResume, bool expected,
                                    const std::vector<float>& samples, const std::vector<double>& onsets) const {
    HeardOnTrack track;
    track.expected = expected;
    track.earliest = seconds(at - m_begin.to) - (afterResume ? m_pausedAtMost : 0);
    track.latest = seconds(at - m_begin.from) - (afterResume ? m_pausedAtLeast : 0);
    if (!afterResume && m_pause && at > m_pause->from) {
      // Played while paused: were it recorded, it would lie where the pause is.
      track.earliest = seconds(m_pause->from - m_begin.to);
      track.latest = seconds(m_pause->to - m_begin.from);
    }
    track.onset = onsetFor(onsets, track);
    track.silence = longestSilence(samples, track.earliest - 0.1, track.latest + toneLength + 0.1);
    return track;
  }

  struct Played {
    QString when;
    bool onMic = true;
    bool onSystem = true;
    // When the microphone heard it (from the speakers, or told), and when the output the
    // computer's audio records played it.
    Clock::time_point byMic;
    Clock::time_point bySystem;
    bool afterResume = false;
    bool intoAQuietOutput = false;
  };

  EarCase m_case;
  EarOptions m_options;
  PrivateSoundServer m_server;
  std::optional<SharedSoundRig> m_rig;
  std::optional<TestMicrophone> m_toldMicrophone;
  QTemporaryDir m_dir;
  QString m_root;
  std::shared_ptr<AppDatabase> m_database;
  std::unique_ptr<RecordingSession> m_session;
  QString m_meetingID;
  Window m_begin;
  std::optional<Window> m_pause;
  std::optional<Window> m_resume;
  Window m_stop;
  double m_pausedAtLeast = 0;
  double m_pausedAtMost = 0;
  std::vector<Played> m_played;
  EarRecording m_result;
};

} // namespace

const char* earCaseName(EarCase earCase) {
  switch (earCase) {
  case EarCase::start:
    return "start";
  case EarCase::microphoneGoneAcrossTheStart:
    return "microphone gone across the start";
  case EarCase::outputSwitch:
    return "output switch";
  case EarCase::outputSwitchToAQuietOutput:
    return "output switch to a quiet output";
  case EarCase::soundServerRestart:
    return "sound server restart";
  case EarCase::pauseAndResume:
    return "pause and resume";
  case EarCase::stopRightAfterTheMicrophoneReturns:
    return "stop right after the microphone returns";
  case EarCase::driftingMicrophone:
    return "drifting microphone";
  case EarCase::playerSetGoingLate:
    return "player set going late";
  case EarCase::microphoneStall:
    return "microphone stall";
  }
  return "?";
}

const std::vector<EarRow>& earRows() {
  // The window always starts a recording from the form's level meter, after a while there.
  // The output switch is also heard in a recording that starts a capture of its own, so that
  // what a start from the form does to the tracks cannot hide what the switch does.
  static const std::vector<EarRow> rows{
      {EarCase::start, 600ms},
      {EarCase::start, 2000ms},
      {EarCase::microphoneGoneAcrossTheStart},
      {EarCase::outputSwitch},
      {EarCase::outputSwitch, std::nullopt},
      {EarCase::soundServerRestart},
      {EarCase::pauseAndResume},
      {EarCase::stopRightAfterTheMicrophoneReturns},
      {EarCase::outputSwitchToAQuietOutput, 1000ms, 1000ms},
      {EarCase::outputSwitchToAQuietOutput, 1000ms, 2500ms},
  };
  return rows;
}

const std::vector<EarRow>& driftingMicrophoneRows() {
  // As far off as devices come, for as long as it takes the old count to leave a sound
  // 30 ms off the other track.
  static const std::vector<EarRow> rows{
      {.earCase = EarCase::driftingMicrophone, .microphonePpm = 1000},
      {.earCase = EarCase::driftingMicrophone, .microphonePpm = -1000},
  };
  return rows;
}

const std::vector<EarRow>& latePlayerRows() {
  using namespace std::chrono_literals;
  static const std::vector<EarRow> rows{
      {.earCase = EarCase::playerSetGoingLate, .playerAfter = 1000ms},
      {.earCase = EarCase::playerSetGoingLate, .playerAfter = 3000ms},
      {.earCase = EarCase::playerSetGoingLate, .playerAfter = 6000ms},
  };
  return rows;
}

const std::vector<EarRow>& stalledMicrophoneRows() {
  using namespace std::chrono_literals;
  static const std::vector<EarRow> rows{
      {.earCase = EarCase::microphoneStall, .stall = 100ms},
      {.earCase = EarCase::microphoneStall, .stall = 300ms},
      {.earCase = EarCase::microphoneStall, .stall = 1500ms},
  };
  return rows;
}

std::string earRowName(const EarRow& row) {
  std::string name;
  bool upper = false;
  for (const char c : std::string(earCaseName(row.earCase))) {
    if (c == ' ') {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  if (row.earCase == EarCase::driftingMicrophone) {
    const auto ppm = static_cast<long>(std::lround(std::abs(row.microphonePpm)));
    name += ppm == 0 ? std::string("OnTime") : std::to_string(ppm) + (row.microphonePpm > 0 ? "ppmFast" : "ppmSlow");
    if (row.length != std::chrono::seconds(30))
      name += "For" + std::to_string(row.length.count()) + "s";
  }
  if (row.earCase == EarCase::playerSetGoingLate)
    name += std::to_string(row.playerAfter.count()) + "msIn";
  if (row.earCase == EarCase::microphoneStall)
    name += "Of" + std::to_string(row.stall.count()) + "ms";
  if (!row.onTheForm)
    return name + "WithoutTheForm";
  if (row.earCase == EarCase::start)
    name += "After" + std::to_string(row.onTheForm->count()) + "msOnTheForm";
  if (row.earCase == EarCase::outputSwitchToAQuietOutput)
    name += "For" + std::to_string(row.quietAfterTheSwitch.count()) + "ms";
  return name;
}

EarOptions earOptions(const EarRow& row, bool slowMicrophone) {
  return {.onTheForm = row.onTheForm,
          .slowMicrophone = slowMicrophone,
          .quietAfterTheSwitch = row.quietAfterTheSwitch,
          .microphonePpm = row.microphonePpm,
          .length = row.length,
          .playerAfter = row.playerAfter,
          .stall = row.stall,
          .tonesAfterTheStall = row.tonesAfterTheStall};
}

EarRecording recordByEar(EarCase earCase, const EarOptions& options) {
  EarRun run(earCase, options);
  EarRecording result = run.run();
  return result;
}

} // namespace tov::test
