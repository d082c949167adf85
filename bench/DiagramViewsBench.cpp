#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidWebView.h"
#include "ColloquayMac/Notes/MarkdownView.h"
#include "ColloquayMac/Notes/MeetingMarkdownView.h"
#include "ViewBenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

using tov::bench::ensureApplication;

QString freshDiagram() {
  return QStringLiteral("flowchart LR\n  A%1[本季度] --> B[第一台]\n  A%1 --> C[第二台]\n  C --> D{折扣}")
      .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
}

bool waitFor(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > 30'000)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

bool isCached(const QString& code) {
  return tov::MermaidSVGCache::lookup(tov::MermaidSVGCache::key(code, false)).has_value();
}

// From a new diagram view to its drawing reported and cached: page load, the Mermaid script
// parsed, the diagram rendered. The web engine is warmed once before timing.
void BM_FirstDiagramRender(benchmark::State& state) {
  ensureApplication();
  {
    tov::MermaidWebView warm;
    warm.show();
    const QString code = freshDiagram();
    warm.setInputs(code, tov::MermaidPalette::light(), false);
    waitFor([&] { return isCached(code); });
  }
  for (auto _ : state) {
    const QString code = freshDiagram();
    tov::MermaidWebView view;
    view.resize(600, 200);
    view.show();  // a hidden page's timers are throttled to one a second
    view.setInputs(code, tov::MermaidPalette::light(), false);
    if (!waitFor([&] { return isCached(code); }))
      state.SkipWithError("the diagram did not render");
  }
}
BENCHMARK(BM_FirstDiagramRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A diagram drawn before in this process: the cached page lays out the stored drawing and
// reports its own height; no renderer is loaded.
void BM_CacheHitRender(benchmark::State& state) {
  ensureApplication();
  const QString code = freshDiagram();
  {
    tov::MermaidWebView first;
    first.show();
    first.setInputs(code, tov::MermaidPalette::light(), false);
    waitFor([&] { return isCached(code); });
  }
  for (auto _ : state) {
    tov::MermaidWebView view;
    view.resize(600, 200);
    view.show();
    int heights = 0;
    QObject::connect(&view, &tov::MermaidWebView::heightReported, [&] { ++heights; });
    view.setInputs(code, tov::MermaidPalette::light(), false);
    // The stored height at once, then the cached page's own report.
    if (!waitFor([&] { return heights >= 2; }))
      state.SkipWithError("the cached page did not report");
  }
}
BENCHMARK(BM_CacheHitRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A note with five new diagrams, from setting its text to all five drawn.
void BM_NoteWithFiveDiagrams(benchmark::State& state) {
  ensureApplication();
  for (auto _ : state) {
    QStringList codes;
    QString note = QStringLiteral("# 周会\n");
    for (int i = 0; i < 5; ++i) {
      codes.append(freshDiagram());
      note += QStringLiteral("段落 %1\n```mermaid\n%2\n```\n").arg(i).arg(codes.last());
    }
    tov::MarkdownView view;
    view.resize(760, 900);
    view.show();
    view.setText(note);
    if (!waitFor([&] { return std::all_of(codes.begin(), codes.end(), isCached); }))
      state.SkipWithError("a diagram did not render");
  }
}
BENCHMARK(BM_NoteWithFiveDiagrams)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

QString noteOfLength(qsizetype length) {
  QFile file(QStringLiteral(COLLOQUAY_SOURCE_DIR "/tests/fixtures/markdown/generated-note.md"));
  if (!file.open(QIODevice::ReadOnly))
    qFatal("cannot read the note fixture");
  const QString note = QString::fromUtf8(file.readAll());
  QString text;
  while (text.size() < length)
    text += note + QStringLiteral("\n");
  text.truncate(length);
  return text;
}

// Building the block views of a 20,000-character note (the generated fixture repeated: its
// callouts, tables, lists, code and 19 diagram cards, whose pictures are asked for when a card
// is first shown, so not here). Goal: under 100 ms. Two texts take turns, so every iteration
// builds.
void BM_MarkdownViewBuild20k(benchmark::State& state) {
  ensureApplication();
  const QString first = noteOfLength(20'000);
  const QString second = first + QStringLiteral("\n末尾");
  tov::MarkdownView view;
  view.resize(760, 900);
  bool useFirst = true;
  for (auto _ : state) {
    view.setText(useFirst ? first : second);
    useFirst = !useFirst;
  }
  state.counters["blocks"] = double(view.content()->blockViews().size());
}
BENCHMARK(BM_MarkdownViewBuild20k)->Unit(benchmark::kMillisecond)->UseRealTime();


} // namespace
