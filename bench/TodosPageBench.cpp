#include "ColloquayMac/Library/TodosPage.h"
#include "ColloquayMac/Model/AppModel.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovStore/Credentials/InMemoryCredentialStore.h"
#include "TovStore/Database/AppDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>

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
    (void)application();
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    m_database = AppDatabase::open(m_dir.path() + "/Colloquay/colloquay.sqlite", "BENCH");
    const QDateTime start = QDateTime::currentDateTimeUtc();
    m_projectID = m_database->createProject(QStringLiteral("基准项目"), {}, start).id;
    const PersonRecord owner = m_database->createPerson(m_projectID, QStringLiteral("张三"), {},
                                                        {}, {}, {}, start);
    for (int i = 0; i < todoCount; ++i)
      (void)m_database->createTodo(
          m_projectID, QStringLiteral("第%1件事：整理报价并发给客户确认").arg(i),
          i % 3 == 0 ? owner.name : QString(), QStringLiteral("周五"),
          {{QStringLiteral("起草"), false}, {QStringLiteral("发送"), false}}, {}, std::nullopt, {},
          start.addMSecs(i));
    const auto credentials = std::make_shared<InMemoryCredentialStore>();
    m_engine = std::make_shared<EngineEnvironment>(
        m_database, m_dir.path() + "/Colloquay",
        std::make_shared<ProviderRegistry>(std::make_shared<HttpSession>(), nullptr), credentials,
        false);
    m_model = std::make_unique<AppModel>(AppEnvironment{.engine = m_engine});
  }
  ~Project() {
    m_model.reset();
    m_engine.reset();
  }

  AppModel& model() { return *m_model; }
  const QString& projectID() const { return m_projectID; }

private:
  QTemporaryDir m_dir;
  std::shared_ptr<AppDatabase> m_database;
  std::shared_ptr<EngineEnvironment> m_engine;
  std::unique_ptr<AppModel> m_model;
  QString m_projectID;
};

void BM_OpenTodosPage(benchmark::State& state) {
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
