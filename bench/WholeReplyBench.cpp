#include "BenchSupport.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovProviders/Chat/LLMOutputLimitMemory.h"
#include "TovProviders/Chat/OpenAIChatLLMProvider.h"
#include "TovProviders/Http/HttpSession.h"
#include "support/AsyncTestSupport.h"
#include "support/TestHttpServer.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

using tov::test::TestHttpServer;
using Reply = TestHttpServer::Reply;

enum class Shape { unannounced, announced, withinTheCap };

constexpr qsizetype overTheCap = 100'000'000;
constexpr qsizetype withinTheCap = 45'000'000;

// A whole (not streamed) chat reply over loopback HTTP whose text is `bytes` characters: the
// server writes it a block at a time and holds little of it.
Reply wholeReply(Shape shape) {
  const QByteArray head = R"({"choices":[{"message":{"role":"assistant","content":")";
  const QByteArray tail = R"("},"finish_reason":"stop"}]})";
  Reply reply = Reply::stream().closeDelimited().header("Content-Type", "application/json");
  switch (shape) {
  case Shape::unannounced:
    return reply.raw(head).flood(overTheCap).raw(tail);
  case Shape::announced:
    return reply.header("Content-Length", QByteArray::number(head.size() + overTheCap + tail.size()))
        .raw(head)
        .flood(overTheCap)
        .raw(tail);
  case Shape::withinTheCap:
    return reply.raw(head).flood(withinTheCap).raw(tail);
  }
  return reply;
}

// One chat call that gets a whole reply of 100 MB, its length unannounced (arg 0) or announced
// (arg 1), or of 45 MB, within the cap (arg 2): the peak of the resident set above what it
// was before the call ("peakMiB", the server's share included, which is small) and the bytes
// the server handed to the connection ("sentMiB"). A reply over the cap fails as too large.
void BM_WholeReplyMemory(benchmark::State& state) {
  tov::bench::ensureCoreApplication();
  const auto shape = Shape(state.range(0));
  TestHttpServer server;
  tov::LLMOutputLimitMemory limits;
  const auto session = std::make_shared<tov::HttpSession>();
  tov::OpenAIChatLLMProvider::Settings settings;
  settings.endpoint = server.url();
  settings.model = QStringLiteral("bench-model");
  const tov::LLMRequest request{{tov::LLMMessage::user(QStringLiteral("总结一下"))},
                                std::nullopt,
                                tov::ThinkingMode::providerDefault};
  double peakMiB = 0;
  double sentMiB = 0;
  for (auto _ : state) {
    server.enqueue(wholeReply(shape));
    const qint64 sentBefore = server.bytesSent();
    tov::bench::resetResidentPeak();
    const qint64 before = tov::bench::residentBytes("VmRSS");
    QElapsedTimer clock;
    clock.start();
    QString outcome;
    {
      tov::OpenAIChatLLMProvider provider(settings, session, limits,
                                          tov::MonotonicClock::steady());
      try {
        const tov::LLMResponse response =
            tov::test::runToEnd(provider.complete(request, {}, tov::CancelToken()));
        outcome = QStringLiteral("read %1 characters").arg(response.text.size());
      } catch (const tov::ProviderError& error) {
        outcome = error.message();
      }
    }
    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    peakMiB = std::max(peakMiB, double(tov::bench::residentBytes("VmHWM") - before) / 1048576.0);
    (void)server.waitForNoOpenConnections();
    sentMiB = std::max(sentMiB, double(server.bytesSent() - sentBefore) / 1048576.0);
    state.SetLabel(outcome.toStdString());
  }
  state.counters["peakMiB"] = peakMiB;
  state.counters["sentMiB"] = sentMiB;
}
BENCHMARK(BM_WholeReplyMemory)
    ->Arg(int(Shape::unannounced))
    ->Arg(int(Shape::announced))
    ->Arg(int(Shape::withinTheCap))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
