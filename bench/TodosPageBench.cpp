#include "AppModelBenchSupport.h"

#include "ColloquayMac/Library/TodosPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

#include <benchmark/benchmark.h>

// Opening the todo page of a project with 2,000 open todos: from building the page until
// its list holds every todo and has been laid out and painted once, the library's first
// read through the change stream included. The page is shown offscreen.

namespace {

using namespace tov;

constexpr int todoCount = 2'000;

QApplication& application() {
  static int argc = 1;
  static char name[] = "TodosPageBench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

class Project {
public:
  Project() {
    AppDatabase& database = m_home.database();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    m_projectID = database.createProject(QStringLiteral("基准项目"), {}, start).id;
    const PersonRecord owner = database.createPerson(m_projectID, QStringLiteral("张三"), {},
                                                     {}, {}, {}, start);
    for (int i = 0; i < todoCount; ++i)
      (void)database.createTodo(
          m_projectID, QStringLiteral("第%1件事：整理报价并发给客户确认").arg(i),
          i % 3 == 0 ? owner.name : QString(), QStringLiteral("周五"),
          {{QStringLiteral("起草"), false}, {QStringLiteral("发送"), false}}, {}, std::nullopt, {},
          start.addMSecs(i));
  }

  AppModel& model() { return m_home.model(); }
  const QString& projectID() const { return m_projectID; }

private:
  bench::ModelOverDatabase m_home;
  QString m_projectID;
};

void BM_OpenTodosPage(benchmark::State& state) {
  (void)application();
  static Project project;
  for (auto _ : state) {
    TodosPage page(project.model(), project.projectID());
    page.resize(900, 700);
    page.show();
    while (page.shownTodos().size() < todoCount)
      QApplication::processEvents(QEventLoop::AllEvents, 1);
    page.list()->doItemsLayout();
    page.repaint();
    benchmark::DoNotOptimize(page.shownTodos().size());
  }
}
BENCHMARK(BM_OpenTodosPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
