#include "BenchSupport.h"

#include "TovCore/Support/MonotonicClock.h"
#include "TovCore/Support/Text.h"
#include "TovProviders/Chat/ChatStreamReader.h"
#include "TovProviders/Chat/GrowingText.h"

#include <benchmark/benchmark.h>

namespace {

// The reply cut into pieces of 1 to 3 characters, as a service streams it.
QStringList replyPieces(const QString& reply) {
  const QList<qsizetype> bounds = tov::text::graphemeBoundaries(reply);
  QStringList pieces;
  qsizetype index = 0;
  for (int step = 0; index < bounds.size() - 1; ++step) {
    const qsizetype take = std::min<qsizetype>(1 + step % 3, bounds.size() - 1 - index);
    pieces.append(reply.mid(bounds[index], bounds[index + take] - bounds[index]));
    index += take;
  }
  return pieces;
}

// A streamed reply of `characters` characters as a service sends it: one "data:" line per
// delta of 1 to 3 characters, in chunks as they would arrive from the socket.
QList<QByteArray> streamedReply(const QString& reply, qsizetype chunkBytes) {
  QByteArray body;
  for (const QString& piece : replyPieces(reply)) {
    body += "data: " +
            QByteArray::fromStdString(
                tov::json::Json{{"id", "chatcmpl-8f2c"},
                                {"object", "chat.completion.chunk"},
                                {"created", 1765000000},
                                {"model", "test-model"},
                                {"choices", tov::json::Json::array({{{"index", 0},
                                                                      {"delta", {{"content", piece.toStdString()}}},
                                                                      {"finish_reason", nullptr}}})}}
                    .dump()) +
            "\n\n";
  }
  body += "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":900,\"completion_tokens\":30000}}\n\n";
  body += "data: [DONE]\n\n";
  QList<QByteArray> chunks;
  for (qsizetype at = 0; at < body.size(); at += chunkBytes)
    chunks.append(body.mid(at, chunkBytes));
  return chunks;
}

} // namespace

// Reading a 50,000-character reply streamed in deltas of 1 to 3 characters: line splitting,
// event parsing and the running character count, read against one grapheme pass over the
// reply's text (counter graphemePassRatio).
static void BM_ReadStreamedReply50k(benchmark::State& state) {
  const QString reply = tov::bench::meetingText(50'000);
  const QList<QByteArray> chunks = streamedReply(reply, 4096);
  tov::ManualClock clock;
  std::int64_t last = 0;
  tov::bench::measureAgainstGraphemePass(state, reply, [&] {
    tov::ChatStreamReader reader(clock, QStringLiteral("sk-bench"), [&](std::int64_t n) { last = n; });
    for (const QByteArray& chunk : chunks)
      if (reader.consume(chunk))
        break;
    benchmark::DoNotOptimize(reader.response());
  });
  if (last != tov::text::graphemeCount(reply))
    state.SkipWithError("the reply was not read whole");
}
BENCHMARK(BM_ReadStreamedReply50k)->UseManualTime()->Unit(benchmark::kMillisecond);

// The running character count alone over the same pieces: what the progress costs beside
// one grapheme pass over the finished text (counter graphemePassRatio).
static void BM_CountGrowingReply50k(benchmark::State& state) {
  const QString reply = tov::bench::meetingText(50'000);
  const QStringList pieces = replyPieces(reply);
  std::int64_t last = 0;
  tov::bench::measureAgainstGraphemePass(state, reply, [&] {
    tov::GrowingText text;
    for (const QString& piece : pieces)
      last = text.append(piece);
    benchmark::DoNotOptimize(last);
  });
  if (last != tov::text::graphemeCount(reply))
    state.SkipWithError("the count went wrong");
}
BENCHMARK(BM_CountGrowingReply50k)->UseManualTime()->Unit(benchmark::kMillisecond);
