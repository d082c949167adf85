// Probes arbitrary bytes written to a file, as an import of an unknown file does: the probe
// must neither crash nor hang, and answers either a probe within the promised ranges or one
// of the import errors.
//
// Seeds: before the run, spoiled copies of the seeds tone.aac and tone.mp3 (cut off, with a
// bad or empty frames, followed by zeros) are written into the first corpus folder given.
#include "FuzzSupport.h"
#include "TovAudio/AudioFileImportError.h"
#include "TovAudio/AudioFileImporter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {

// The probe does not wait on anything: its task has ended when the call returns.
QCoro::Task<void> probeInto(QString path, std::optional<tov::AudioFileProbe>& probe,
                            std::exception_ptr& error) {
  try {
    probe = co_await tov::AudioFileImporter::probe(std::move(path));
  } catch (...) {
    error = std::current_exception();
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tov::fuzz::startImportFuzzer(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString path = tov::fuzz::writeInput(data, size);
  std::optional<tov::AudioFileProbe> probe;
  std::exception_ptr error;
  probeInto(path, probe, error);
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const tov::AudioFileImportError&) {
      return 0;  // a refusal is a fine answer
    }
  }
  if (!probe || !(probe->durationSeconds >= 1) || !std::isfinite(probe->durationSeconds) ||
      !(probe->sampleRate > 0) || probe->channelCount <= 0)
    std::abort();
  return 0;
}
