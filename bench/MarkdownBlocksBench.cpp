#include "BenchSupport.h"

#include "TovEngine/MarkdownBlocks.h"

#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>


namespace {

// A generated note (callouts, a table, lists, tasks, code and a Mermaid diagram) repeated
// until it holds 50 KB of UTF-8.
QString fiftyKilobyteNote() {
  QFile file(QStringLiteral(COLLOQUAY_SOURCE_DIR "/tests/fixtures/markdown/generated-note.md"));
  if (!file.open(QIODevice::ReadOnly))
    qFatal("cannot read the note fixture");
  const QString note = QString::fromUtf8(file.readAll());
  QString text;
  while (text.toUtf8().size() < 50 * 1024)
    text += note + QStringLiteral("\n");
  while (text.toUtf8().size() > 50 * 1024)
    text.chop(1);
  return text;
}

// The note view parses its text on every render. Goal: under 5 ms for 50 KB, and at most
// five times one line split of the same text ("lineSplitRatio").
void BM_ParseFiftyKilobyteNote(benchmark::State& state) {
  const QString text = fiftyKilobyteNote();
  tov::bench::measureBesideBaseline(
      state, {.baselineMs = "lineSplitMs", .workMs = "parseMs", .ratio = "lineSplitRatio"},
      [&] { benchmark::DoNotOptimize(text.split(u'\n')); },
      [&] { benchmark::DoNotOptimize(tov::MarkdownBlocks::parse(text)); });
  state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_ParseFiftyKilobyteNote)->UseManualTime();

} // namespace
