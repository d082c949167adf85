// Imports arbitrary bytes written to a file as the import service does: probed first, then
// decoded into a recorder's chunk files. Neither may crash or hang; they refuse only with
// AudioFileImportError, or, as the service does too, by a recorder that has no conversion
// from the file's format; an import that succeeds has written the chunks its summary counts.
// A file whose probe promises more than half an hour is only probed: importing it takes long
// by nature.
//
// Seeds: those of AudioImportProbeFuzz, with the same spoiled copies written into the first
// corpus folder given.
#include "FuzzSupport.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioFileImporter.h"
#include "TovAudio/TrackRecorder.h"
#include "TovAudio/TrackRecorderError.h"
#include "tests/support/AsyncTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

std::optional<tov::AudioFileProbe> probeOf(const QString& path) {
  try {
    return tov::test::runToEnd(tov::AudioFileImporter::probe(path));
  } catch (const tov::AudioFileImportError&) {
    return std::nullopt;  // a refusal is a fine answer
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tov::fuzz::startImportFuzzer(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString path = tov::fuzz::writeInput(data, size);
  const std::optional<tov::AudioFileProbe> probe = probeOf(path);
  if (!probe || probe->durationSeconds > 1800)
    return 0;

  tov::TrackRecorderOptions options;
  options.root = QFileInfo(path).path();
  options.meetingFolder = QStringLiteral("meeting");
  options.inputFormat = tov::AudioFileImporter::decodingFormat(*probe);
  options.writesFullTrack = false;
  int chunks = 0;
  std::optional<tov::TrackRecorder> recorder;
  try {
    recorder.emplace(options, tov::TrackRecorder::FullTrackErrorHandler{},
                     [&chunks](const tov::ChunkFile&) { ++chunks; });
  } catch (const tov::TrackRecorderError&) {
    return 0;  // no conversion into the chunks' format: the import service refuses the file
  }
  try {
    const tov::TrackSummary summary =
        tov::test::runToEnd(tov::AudioFileImporter::importFile(path, *recorder));
    if (summary.durationMs < 0 || summary.chunkCount != chunks)
      std::abort();
  } catch (const tov::AudioFileImportError&) {
    // a refusal is a fine answer
  }
  recorder.reset();
  QDir(QFileInfo(path).dir().filePath(QStringLiteral("meeting"))).removeRecursively();
  return 0;
}
