// Feeds arbitrary bytes, cut into pieces, to the stream-event parser and the streamed-reply
// reader: neither may crash or hang, events keep their order within a line, and the
// character count reported piece by piece must equal a count of the whole reply.
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovCore/Support/Text.h"
#include "TovProviders/Chat/ChatChunkScan.h"
#include "TovProviders/Chat/ChatStreamEvent.h"
#include "TovProviders/Chat/ChatStreamReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkLine(QByteArrayView line) {
  using Kind = tov::ChatStreamEvent::Kind;
  const QList<tov::ChatStreamEvent> events = tov::ChatStreamEvent::parse(line);
  int lastRank = -1;
  for (const tov::ChatStreamEvent& event : events) {
    if ((event.kind == Kind::error || event.kind == Kind::done) && events.size() != 1)
      std::abort();
    const int rank = static_cast<int>(event.kind);
    if (rank <= lastRank)
      std::abort();
    lastRank = rank;
  }
  // The chunk scanner may step aside, but what it reads must equal the JSON tree's reading.
  const QByteArrayView payload = line.startsWith("data:") ? line.sliced(5) : line;
  if (const auto scanned = tov::scanCommonChunk(payload);
      scanned && *scanned != tov::ChatStreamEvent::parseFully(payload))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte picks the piece length, so lines are split across reads.
  const qsizetype pieceLength = 1 + data[0] % 64;
  const QByteArrayView body(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));

  for (const QByteArrayView line : QByteArray(body.toByteArray()).split('\n'))
    checkLine(line);

  tov::ManualClock clock;
  std::int64_t reported = 0;
  tov::ChatStreamReader reader(clock, QStringLiteral("key"), [&](std::int64_t n) {
    if (n < reported)
      std::abort();
    reported = n;
  });
  try {
    bool done = false;
    for (qsizetype at = 0; at < body.size() && !done; at += pieceLength)
      done = reader.consume(body.sliced(at, std::min(pieceLength, body.size() - at)));
    const tov::LLMResponse response = done ? reader.response() : reader.finish();
    if (tov::text::graphemeCount(response.text) != reported)
      std::abort();
  } catch (const tov::ProviderError&) {
  }
  return 0;
}
