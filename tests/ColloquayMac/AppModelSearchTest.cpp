// The sidebar's search over a real store, paced by the model's clock, and the focus values a
// hit sets and the selection later drops.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovStore/Credentials/InMemoryCredentialStore.h"

#include <QMutex>

namespace tov {
namespace {

using namespace tov::test;
using namespace std::chrono_literals;

// "预算" in a meeting's title (M1), current notes (M2), transcript at 95 s (M3) and outline
// (M4), and in a todo of the system project.
void insertBudgetEverywhere(Transaction& tx) {
  insertMeeting(tx, "M1", "预算会", "2025-03-07 09:00:00.000");
  insertMeeting(tx, "M2", "周会", "2025-03-06 09:00:00.000");
  insertNoteVersion(tx, "N2", "M2", "下季度预算要压缩", true);
  insertMeeting(tx, "M3", "评审", "2025-03-05 09:00:00.000");
  insertRecordingAndChunk(tx, "M3", "C3");
  insertSegment(tx, "S3", "M3", "C3", 95000, "我们再看一下预算");
  insertMeeting(tx, "M4", "复盘", "2025-03-04 09:00:00.000");
  insertOutlineNode(tx, "O4", "M4", 0, "预算", R"(["下周"])");
  insertRecord(tx, todoRow("T1", ProjectRecord::uncategorizedID(), "定预算"));
}

class SearchTest : public AppModelTest {
protected:
  // The model with every query that reaches the store recorded.
  AppModel& searchingModel() {
    if (!m_model) {
      AppModel::Options options{.makeCapture = {}, .clock = &m_clock, .now = {},
                                .onStoreSearch = [this](const QString& query) {
                                  const QMutexLocker lock(&m_queriesMutex);
                                  m_queries << query;
                                }};
      m_model = std::make_unique<AppModel>(environment(), std::move(options));
    }
    return *m_model;
  }
  QStringList storeQueries() {
    const QMutexLocker lock(&m_queriesMutex);
    return m_queries;
  }
  void type(const QString& text) {
    searchingModel().setSearchText(text);
    searchingModel().runSearch();
  }
  // Lets the pending search's pause pass and waits for its result.
  void finishSearch() {
    waitForSleepers(1);
    advanceClock(200ms);
    processEventsUntil([&] { return !searchingModel().isSearching(); });
  }
  static QStringList meetingIDs(const SearchResults& results) {
    QStringList ids;
    for (const MeetingSearchHit& hit : results.meetings)
      ids << hit.meetingID;
    return ids;
  }

  QMutex m_queriesMutex;
  QStringList m_queries; // written on the search's worker thread
};

TEST_F(SearchTest, typingWithinThePauseRunsOneStoreSearchForTheLastText) {
  database().write(insertBudgetEverywhere);
  type("预");
  EXPECT_TRUE(searchingModel().isSearching());
  waitForSleepers(1);
  advanceClock(150ms);
  type("预算");
  advanceClock(150ms); // 0.3 s after the first letter, 0.15 s after the second
  EXPECT_EQ(storeQueries(), QStringList());
  finishSearch();

  EXPECT_EQ(storeQueries(), QStringList{"预算"});
  EXPECT_EQ(meetingIDs(searchingModel().searchResults()), (QStringList{"M1", "M2", "M3", "M4"}));
  ASSERT_EQ(searchingModel().searchResults().todos.size(), 1);
  EXPECT_EQ(searchingModel().searchError(), std::nullopt);
}

TEST_F(SearchTest, aBlankTextClearsTheResultsAtOnceWithoutTheStore) {
  database().write(insertBudgetEverywhere);
  type("预算");
  finishSearch();
  ASSERT_FALSE(searchingModel().searchResults().isEmpty());

  type(" \n\t ");
  EXPECT_FALSE(searchingModel().isSearching());
  EXPECT_TRUE(searchingModel().searchResults().isEmpty());
  EXPECT_EQ(storeQueries(), QStringList{"预算"});
}

// A search the store fails (here on a damaged row it finds) says so, with no results; the
// next search starts by clearing that message.
TEST_F(SearchTest, aFailedSearchSaysSoAndTheNextOneClearsIt) {
  database().write(insertBudgetEverywhere);
  type("预算");
  finishSearch();
  database().write([](Transaction& tx) { insertMeeting(tx, "MX", "预算会二", "no instant"); });

  type("预算会");
  finishSearch();
  EXPECT_EQ(searchingModel().searchError(), QStringLiteral("搜索失败"));
  EXPECT_TRUE(searchingModel().searchResults().isEmpty());
  EXPECT_EQ(searchingModel().errorMessage(), std::nullopt);

  type("周会");
  EXPECT_EQ(searchingModel().searchError(), std::nullopt);
}

// Without any language-model service in the catalog, only title and transcript hits are
// shown and no library hits.
TEST_F(SearchTest, withoutLanguageModelsOnlyTitleAndTranscriptHitsAreShown) {
  const std::shared_ptr<AppDatabase> store =
      AppDatabase::open(databasePath(), QStringLiteral("DEVICE-TEST"));
  store->write(insertBudgetEverywhere);
  auto speechOnly = std::make_shared<ProviderRegistry>();
  ASSERT_TRUE(speechOnly->descriptors(ProviderKind::llm).isEmpty());
  m_environment = AppEnvironment{.engine = std::make_shared<EngineEnvironment>(
                                     store, rootDirectory(), speechOnly,
                                     std::make_shared<InMemoryCredentialStore>(), false)};
  type("预算");
  finishSearch();
  EXPECT_EQ(meetingIDs(searchingModel().searchResults()), (QStringList{"M1", "M3"}));
  EXPECT_TRUE(searchingModel().searchResults().todos.isEmpty());
}

TEST_F(AppModelTest, aMeetingHitSelectsItsMeetingAndFocusesTheTabOfItsPlace) {
  struct Case {
    const char* name;
    SearchHitPlace place;
    DetailFocus focus;
  };
  const Case cases[] = {
      {"transcript", SearchHitPlace::transcript(95000),
       {.meetingID = "M1", .tab = DetailTab::transcript, .jumpMs = 95000}},
      {"outline", SearchHitPlace::outline(), {.meetingID = "M1", .tab = DetailTab::outline, .jumpMs = {}}},
      {"title", SearchHitPlace::title(), {.meetingID = "M1", .tab = DetailTab::notes, .jumpMs = {}}},
      {"note", SearchHitPlace::note(), {.meetingID = "M1", .tab = DetailTab::notes, .jumpMs = {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().setSidebarSelections({SidebarItem::meeting("M2"), SidebarItem::meeting("M3")});
    model().setLibraryFocus(LibraryFocus{.kind = LibraryKind::todos, .projectID = "A", .itemID = "T1"});
    MeetingSearchHit hit;
    hit.meetingID = "M1";
    hit.place = c.place;
    model().openSearchHit(hit);
    model().reconcileFocus(); // as the main window does after the selection changed
    EXPECT_EQ(model().sidebarSelections(), SidebarSelection{SidebarItem::meeting("M1")});
    EXPECT_EQ(model().detailFocus(), c.focus);
    EXPECT_EQ(model().libraryFocus(), std::nullopt);
  }
}

TEST_F(AppModelTest, aFocusLastsOnlyWhileItsItemIsTheOneSelected) {
  const DetailFocus detail{.meetingID = "M1", .tab = DetailTab::transcript, .jumpMs = 1000};
  const LibraryFocus library{.kind = LibraryKind::todos, .projectID = "A", .itemID = "T1"};
  struct Case {
    const char* name;
    SidebarSelection selection;
    bool keepsDetail;
    bool keepsLibrary;
  };
  const Case cases[] = {
      {"the focused meeting", {SidebarItem::meeting("M1")}, true, false},
      {"another meeting", {SidebarItem::meeting("M2")}, false, false},
      {"the focused library page", {SidebarItem::library("A", LibraryKind::todos)}, false, true},
      {"another page of that project", {SidebarItem::library("A", LibraryKind::cards)}, false, false},
      {"that page of another project", {SidebarItem::library("B", LibraryKind::todos)}, false, false},
      {"both focused items", {SidebarItem::meeting("M1"), SidebarItem::library("A", LibraryKind::todos)},
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().setDetailFocus(detail);
    model().setLibraryFocus(library);
    model().setSidebarSelections(c.selection);
    model().reconcileFocus();
    EXPECT_EQ(model().detailFocus().has_value(), c.keepsDetail);
    EXPECT_EQ(model().libraryFocus().has_value(), c.keepsLibrary);
  }
}

} // namespace
} // namespace tov
