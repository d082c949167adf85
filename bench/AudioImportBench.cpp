// Import decoding of a 10-minute raw AAC stream, MP3 and MP4 (H.264 and AAC) into 16 kHz mono
// chunk files, side by side with `ffmpeg -i F -ar 16000 -ac 1 -f s16le -` on the same file,
// and the probe of two of them. Counters:
//  - speedRatio: ffmpeg's CPU time divided by the import's (at least 0.8 is the aim);
//  - audioSecondsPerCpuSecond: how many seconds of audio the import decodes per CPU second.
//
// The probe over hostile files (BM_ProbeHostile: raw streams cut off, spoiled or followed by
// a hole of zeros or by empty frames, FIFOs, a device, a file that cannot be read): each
// one's wall and CPU time, the growth of the process's resident peak while it ran, the
// length it gave (0 for a refusal) and its answer. The aim: each ends within 2 s and 64 MB,
// and those made of frames that do not decode or hold nothing (empty ADTS frames only, MP3
// junk after the sound, ADTS and MP3 frames in turn, an MP3 cut off) within 0.1 s and 20 MB;
// BM_ImportHostile gives the same for the probe and then the import of each, as the import
// service runs them, with the length imported and whether its end was found damaged.
// Memory the process already holds lowers the growth: run each case alone for its figure
// (--benchmark_filter='BM_ProbeHostile/N/').
//
// The probe and import of 20 s in each of nine ordinary formats (BM_ProbeOrdinary,
// BM_ImportOrdinary), timed in CPU time, the fastest of a few runs in a row. With the
// environment variable COLLOQUAY_BASELINE_AUDIO_IMPORT_BENCH naming this program built
// against another build of the project (main's, say), each run here is followed by the same
// run there (the program started with --serve does one on each line it reads), in turns, so
// both builds are timed under the same load and on the same processor; the counter ratio is
// the median over the turns of this build's CPU time over the other's. To build it against
// another build folder B of a tree T: compile this file with B's compile command for it,
// with this tree's root added after T's include folders (for test kits T may lack), and
// link it with B's libraries as B links its own.
//
// The files are made once with ffmpeg. Run it on a timing core: taskset -c 1 ...

#include "BenchSupport.h"

#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioFileImporter.h"
#include "TovAudio/TrackRecorder.h"
#include "tests/TovAudio/DamagedMedia.h"
#include "tests/support/AsyncTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <QCoro/QCoroTask>

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace tov::bench {
namespace {

constexpr int audioSeconds = 600;

QTemporaryDir& folder() {
  static QTemporaryDir dir;
  return dir;
}

QString pathOf(const QString& name) {
  return folder().path() + QLatin1Char('/') + name;
}

void runFfmpeg(QStringList arguments) {
  arguments.prepend("-y");
  arguments.prepend("error");
  arguments.prepend("-v");
  QProcess::execute("ffmpeg", arguments);
}

QStringList sine(int seconds) {
  return {"-f", "lavfi", "-i",
          QStringLiteral("sine=frequency=330:sample_rate=44100:duration=%1").arg(seconds)};
}

QString mediaFile(const QString& name) {
  const QString path = pathOf(name);
  if (QFile::exists(path))
    return path;
  QStringList arguments;
  if (name.endsWith(".mp4"))
    arguments += {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10"};
  arguments += sine(audioSeconds) + QStringList{"-t", QString::number(audioSeconds)};
  if (name.endsWith(".mp4"))
    arguments += {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"};
  else if (name.endsWith(".aac"))
    arguments += {"-c:a", "aac"};
  else
    arguments += {"-c:a", "libmp3lame"};
  runFfmpeg(arguments << path);
  return path;
}

// One probe of `file`, as the import sheet lists it; its answer does not matter here.
void probeOnce(const QString& file) {
  try {
    benchmark::DoNotOptimize(test::runToEnd(AudioFileImporter::probe(file)));
  } catch (const AudioFileImportError&) {
  }
}

// One import of `file` into chunk files below the folder, which it removes again; the CPU
// seconds of the import alone.
double importOnce(const QString& file) {
  static int run = 0;
  const AudioFileProbe probe = test::runToEnd(AudioFileImporter::probe(file));
  const QString meeting = QStringLiteral("meetings/import-%1").arg(++run);
  const double start = cpuSeconds();
  {
    TrackRecorderOptions options;
    options.root = folder().path();
    options.meetingFolder = meeting;
    options.inputFormat = AudioFileImporter::decodingFormat(probe);
    options.writesFullTrack = false;
    TrackRecorder recorder(options, {}, {});
    benchmark::DoNotOptimize(test::runToEnd(AudioFileImporter::importFile(file, recorder)));
  }
  const double spent = cpuSeconds() - start;
  QDir(pathOf(meeting)).removeRecursively();
  return spent;
}

// The least CPU seconds of `runs` runs of `operation` ("probe" or "import") of `file` back
// to back: each side times warm runs, not the first run after waiting for its turn.
double fastestOf(const char* operation, const QString& file, int runs) {
  double fastest = 0;
  for (int run = 0; run < runs; ++run) {
    double spent = 0;
    if (std::strcmp(operation, "probe") == 0) {
      const double start = cpuSeconds();
      probeOnce(file);
      spent = cpuSeconds() - start;
    } else {
      spent = importOnce(file);
    }
    fastest = run == 0 ? spent : std::min(fastest, spent);
  }
  return fastest;
}

void BM_Import(benchmark::State& state, const char* name) {
  ensureCoreApplication();
  const QString file = mediaFile(name);
  double ours = 0;
  double ffmpeg = 0;
  for (auto _ : state) {
    const double mine = importOnce(file);
    state.SetIterationTime(mine);
    ours += mine;

    const double ffmpegStart = childrenCpuSeconds();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start("ffmpeg", {"-v", "error", "-i", file, "-ar", "16000", "-ac", "1", "-f",
                             "s16le", "-"});
    process.waitForFinished(-1);
    ffmpeg += childrenCpuSeconds() - ffmpegStart;
  }
  state.counters["speedRatio"] = ffmpeg / ours;
  state.counters["audioSecondsPerCpuSecond"] =
      audioSeconds * static_cast<double>(state.iterations()) / ours;
}

// The probe of a file as the import sheet lists it: a raw AAC stream, whose length the
// probe counts by reading it through, beside an MP4, whose container states it. Counter
// audioSecondsPerCpuSecond as above.
void BM_Probe(benchmark::State& state, const char* name) {
  ensureCoreApplication();
  const QString file = mediaFile(name);
  double cpu = 0;
  for (auto _ : state) {
    const double start = cpuSeconds();
    probeOnce(file);
    const double spent = cpuSeconds() - start;
    state.SetIterationTime(spent);
    cpu += spent;
  }
  state.counters["audioSecondsPerCpuSecond"] =
      audioSeconds * static_cast<double>(state.iterations()) / cpu;
}

// ---- Hostile files ----

// 20 s of sound in a raw stream of `extension`.
QByteArray twentySeconds(const QString& extension) {
  const QString path = pathOf(QStringLiteral("twenty.") + extension);
  if (!QFile::exists(path))
    runFfmpeg(sine(20) + QStringList{"-c:a", extension == "aac" ? "aac" : "libmp3lame", path});
  return test::DamagedMedia::readFile(path);
}

// A FIFO; with a writer that never writes when `quiet` (held open for the program's life).
QString fifo(const QString& name, bool quiet) {
  const QString path = pathOf(name);
  if (!QFile::exists(path)) {
    ::mkfifo(QFile::encodeName(path).constData(), 0600);
    if (quiet)
      (void)::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
  }
  return path;
}

QString link(const QString& name, const QString& target) {
  const QString path = pathOf(name);
  if (!QFileInfo(path).isSymLink())
    QFile::link(target, path);
  return path;
}

QString hostileFile(int which) {
  using namespace test::DamagedMedia;
  constexpr qint64 gigabyte = qint64{1} << 30;
  const auto made = [](const QString& name, const QByteArray& bytes, qint64 size = 0) {
    const QString path = pathOf(name);
    if (!QFile::exists(path))
      writeFile(path, bytes, size);
    return path;
  };
  switch (which) {
  case 0:
    return made("then-nothing-1g.aac", twentySeconds("aac"), gigabyte);
  case 1:
    // 20 s, then 22 MB of empty frames: as many as 73,000 s would need.
    return made("then-empty-frames.aac", withEmptyFrames(twentySeconds("aac"), 3'146'000));
  case 2:
    return made("cut.aac", cutInAFrame(twentySeconds("aac")));
  case 3:
    return made("bad-frame.aac", withABadFrame(twentySeconds("aac")));
  case 4:
    return made("then-nothing-1g.mp3", twentySeconds("mp3"), gigabyte);
  case 5:
    return fifo("no-writer.aac", false);
  case 6:
    return fifo("quiet-writer.aac", true);
  case 7:
    return link("zero.wav", QStringLiteral("/dev/zero"));
  case 8:
    return link("locked.m4a", unreadableKernelFile());
  case 9:
    // Nothing after the first frames, so that the stream information meets it.
    return made("start-then-nothing-1g.mp3", twentySeconds("mp3").left(2000), gigabyte);
  case 10: {
    // An ID3 tag that says it is 256 MiB long (the most its size can say), then nothing.
    QByteArray tag("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10);
    return made("huge-tag-then-nothing.mp3", tag, gigabyte);
  }
  case 12:
    return made("empty-frames-10m.aac", onlyEmptyFrames(twentySeconds("aac"), (10 << 20) / 7));
  case 13:
    return made("empty-frames-21m.aac", onlyEmptyFrames(twentySeconds("aac"), (21 << 20) / 7));
  case 14:
    // 20 s, then as much that looks like its frames as 1,300 s would need.
    return made("then-mp3-like-junk.mp3", withMp3LikeJunk(twentySeconds("mp3"), 52'000));
  case 15:
    return made("adts-and-mp3-in-turn.aac",
                adtsAndMp3InTurn(twentySeconds("aac"), twentySeconds("mp3")));
  case 16: {
    const QByteArray mp3 = twentySeconds("mp3");
    const std::vector<qsizetype> frames = mp3Frames(mp3);
    return made("cut.mp3", frames.empty() ? mp3 : mp3.left(frames[frames.size() / 2] + 100));
  }
  default: {
    // What a disk may hold after a crash: another file's old bytes.
    QByteArray noise(16 << 20, Qt::Uninitialized);
    quint32 state = 12345;
    for (char& byte : noise) {
      state = state * 1664525 + 1013904223;
      byte = static_cast<char>(state >> 24);
    }
    return made("then-noise.aac", twentySeconds("aac") + noise);
  }
  }
}

const char* const hostileNames[] = {"20 s ADTS, then nothing to 1 GiB",
                                    "20 s ADTS, then 22 MB of empty frames",
                                    "20 s ADTS cut off in a frame",
                                    "20 s ADTS with a bad frame",
                                    "20 s MP3, then nothing to 1 GiB",
                                    "FIFO without a writer",
                                    "FIFO with a writer that sends nothing",
                                    "a link to /dev/zero",
                                    "a file that cannot be read",
                                    "two MP3 frames, then nothing to 1 GiB",
                                    "an ID3 tag of 256 MiB, then nothing to 1 GiB",
                                    "20 s ADTS, then 16 MiB of noise",
                                    "10 MiB of empty ADTS frames",
                                    "21 MiB of empty ADTS frames",
                                    "20 s MP3, then 21 MiB of MP3-like junk",
                                    "ADTS and MP3 frames in turn",
                                    "20 s MP3 cut off in a frame"};

void BM_ProbeHostile(benchmark::State& state) {
  ensureCoreApplication();
  const auto which = static_cast<int>(state.range(0));
  state.SetLabel(hostileNames[which]);
  const QString file = hostileFile(which);
  double wall = 0;
  double cpu = 0;
  qint64 peakGrowth = 0;
  double length = 0;
  int answer = -1;  // the AudioFileImportFailure, or -1 for a probe
  for (auto _ : state) {
    const qint64 resident = residentBytes("VmRSS");
    resetResidentPeak();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    try {
      length = test::runToEnd(AudioFileImporter::probe(file)).durationSeconds;
      answer = -1;
    } catch (const AudioFileImportError& error) {
      length = 0;
      answer = static_cast<int>(error.errorCase());
    }
    const double spent = secondsSince(start);
    state.SetIterationTime(spent);
    wall = std::max(wall, spent);
    cpu = std::max(cpu, cpuSeconds() - cpuStart);
    peakGrowth = std::max(peakGrowth, residentBytes("VmHWM") - resident);
  }
  state.counters["worstSeconds"] = wall;
  state.counters["worstCpuSeconds"] = cpu;
  state.counters["peakGrowthMiB"] = static_cast<double>(peakGrowth) / (1 << 20);
  state.counters["probedSeconds"] = length;
  state.counters["answer"] = answer;
}

// The probe and then, where the probe takes the file, the import of each hostile file, as
// the import service does them: wall and CPU time, the growth of the resident peak, the
// length imported (0 where the probe refuses) and whether its end was found damaged.
void BM_ImportHostile(benchmark::State& state) {
  ensureCoreApplication();
  const auto which = static_cast<int>(state.range(0));
  state.SetLabel(hostileNames[which]);
  const QString file = hostileFile(which);
  double wall = 0;
  double cpu = 0;
  qint64 peakGrowth = 0;
  double imported = 0;
  bool damaged = false;
  int answer = -1;  // the AudioFileImportFailure of the probe, or -1
  static int run = 0;
  for (auto _ : state) {
    const QString meeting = QStringLiteral("meetings/hostile-%1").arg(++run);
    const qint64 resident = residentBytes("VmRSS");
    resetResidentPeak();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    try {
      const AudioFileProbe probe = test::runToEnd(AudioFileImporter::probe(file));
      TrackRecorderOptions options;
      options.root = folder().path();
      options.meetingFolder = meeting;
      options.inputFormat = AudioFileImporter::decodingFormat(probe);
      options.writesFullTrack = false;
      TrackRecorder recorder(options, {}, {});
      imported = static_cast<double>(
                     test::runToEnd(AudioFileImporter::importFile(file, recorder)).durationMs) /
                 1000;
      damaged = probe.endIsDamaged;
      answer = -1;
    } catch (const AudioFileImportError& error) {
      imported = 0;
      damaged = false;
      answer = static_cast<int>(error.errorCase());
    }
    const double spent = secondsSince(start);
    state.SetIterationTime(spent);
    wall = std::max(wall, spent);
    cpu = std::max(cpu, cpuSeconds() - cpuStart);
    peakGrowth = std::max(peakGrowth, residentBytes("VmHWM") - resident);
    QDir(pathOf(meeting)).removeRecursively();
  }
  state.counters["worstSeconds"] = wall;
  state.counters["worstCpuSeconds"] = cpu;
  state.counters["peakGrowthMiB"] = static_cast<double>(peakGrowth) / (1 << 20);
  state.counters["importedSeconds"] = imported;
  state.counters["endIsDamaged"] = damaged ? 1 : 0;
  state.counters["answer"] = answer;
}

// ---- Ordinary formats, beside another build ----

// The nine formats a user imports, 20 s each: ffmpeg's output options by file name.
struct Ordinary {
  const char* file;
  QStringList options;
};

const Ordinary ordinaryFormats[] = {
    {"ordinary.wav", {"-c:a", "pcm_s16le"}},
    {"ordinary-cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
    {"ordinary-vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},
    {"ordinary.aac", {"-c:a", "aac"}},
    {"ordinary-aac.m4a", {"-c:a", "aac"}},
    {"ordinary-alac.m4a", {"-c:a", "alac"}},
    {"ordinary.caf", {"-c:a", "pcm_s16le"}},
    {"ordinary.mp4",
     {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
    {"ordinary.mov", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}},
};

QString ordinaryFile(int which) {
  const Ordinary& format = ordinaryFormats[which];
  const QString path = pathOf(QString::fromLatin1(format.file));
  if (!QFile::exists(path)) {
    QStringList arguments;
    if (path.endsWith(".mp4") || path.endsWith(".mov"))
      arguments += {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=20"};
    runFfmpeg(arguments + sine(20) + format.options << path);
  }
  return path;
}

// This program built against another build, answering on its standard output.
class Baseline {
public:
  static Baseline* instance() {
    static std::optional<Baseline> baseline = []() -> std::optional<Baseline> {
      const QString program = qEnvironmentVariable("COLLOQUAY_BASELINE_AUDIO_IMPORT_BENCH");
      if (program.isEmpty())
        return std::nullopt;
      return std::optional<Baseline>(std::in_place, program);
    }();
    return baseline ? &*baseline : nullptr;
  }

  explicit Baseline(const QString& program) {
    // Both on one processor, taking turns: a processor less busy than the other's is not
    // the build's doing.
    cpu_set_t processors;
    CPU_ZERO(&processors);
    CPU_SET(sched_getcpu(), &processors);
    sched_setaffinity(0, sizeof(processors), &processors);
    m_process.start(program, {QStringLiteral("--serve")});
    m_process.waitForStarted(-1);
  }
  ~Baseline() {
    m_process.closeWriteChannel();
    m_process.waitForFinished(10'000);
  }

  // fastestOf(operation, file, runs) there.
  double run(const char* operation, const QString& file, int runs) {
    m_process.write(QByteArray(operation) + ' ' + QByteArray::number(runs) + ' ' +
                    QFile::encodeName(file) + '\n');
    while (!m_process.canReadLine())
      m_process.waitForReadyRead(-1);
    return m_process.readLine().trimmed().toDouble();
  }

private:
  QProcess m_process;
};

// Memory the allocator keeps once it had it, in both builds alike: otherwise its own
// thresholds, moved by what ran before, decide how much of a run is spent faulting pages in,
// which differs between two processes by more than any change to the import.
void keepAllocatedMemory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the most it takes; fixed, it no longer moves
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void measureOrdinary(benchmark::State& state, const char* operation, int runs) {
  ensureCoreApplication();
  keepAllocatedMemory();
  const auto which = static_cast<int>(state.range(0));
  const QString file = ordinaryFile(which);
  state.SetLabel(ordinaryFormats[which].file);
  const auto once = [&] { return fastestOf(operation, file, runs); };
  Baseline* baseline = Baseline::instance();
  double ours = 0;
  double theirs = 0;
  std::vector<double> ratios;
  int turn = 0;
  for (auto _ : state) {
    // In turns, so that neither build always runs on caches the other warmed.
    double other = 0;
    if (baseline && ++turn % 2 == 0)
      other = baseline->run(operation, file, runs);
    const double mine = once();
    if (baseline && turn % 2 == 1)
      other = baseline->run(operation, file, runs);
    state.SetIterationTime(mine);
    ours += mine;
    theirs += other;
    if (other > 0)
      ratios.push_back(mine / other);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["ms"] = ours / iterations * 1000;
  if (baseline && !ratios.empty()) {
    state.counters["baselineMs"] = theirs / iterations * 1000;
    // The median of the turns: a turn that the machine's other work slowed on one side only
    // does not move it.
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
  }
}

void BM_ProbeOrdinary(benchmark::State& state) {
  measureOrdinary(state, "probe", 5);
}

void BM_ImportOrdinary(benchmark::State& state) {
  measureOrdinary(state, "import", 3);
}

// --serve: a line "<operation> <runs> <file>" at a time, answered with fastestOf() of it,
// until the input ends.
int serve() {
  ensureCoreApplication();
  keepAllocatedMemory();
  std::string operation;
  int runs = 0;
  std::string file;
  while (std::cin >> operation >> runs && std::getline(std::cin >> std::ws, file)) {
    const double spent =
        fastestOf(operation.c_str(), QFile::decodeName(QByteArray::fromStdString(file)), runs);
    std::cout << spent << std::endl;
  }
  return 0;
}

BENCHMARK_CAPTURE(BM_Probe, aac, "long.aac")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Probe, mp4, "long.mp4")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Import, aac, "long.aac")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Import, mp3, "long.mp3")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Import, mp4, "long.mp4")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ProbeHostile)
    ->DenseRange(0, static_cast<int>(std::size(hostileNames)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ImportHostile)
    ->DenseRange(0, static_cast<int>(std::size(hostileNames)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ProbeOrdinary)
    ->DenseRange(0, static_cast<int>(std::size(ordinaryFormats)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_ImportOrdinary)
    ->DenseRange(0, static_cast<int>(std::size(ordinaryFormats)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace
} // namespace tov::bench

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--serve")
    return tov::bench::serve();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
