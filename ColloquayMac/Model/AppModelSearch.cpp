// The sidebar's search and the focus values by which a hit asks a page to reveal it.

#include "ColloquayMac/Model/AppModel.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/Async.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/MonotonicClock.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovStore/Database/AppDatabase.h"

#include <QPointer>

#include <chrono>

namespace tov {

namespace {

using namespace std::chrono_literals;

// Typing within this pause of the last keystroke costs no store search.
constexpr auto searchPause = 200ms;

// Without any language-model service, notes, outlines and the library hold nothing the
// user made with one, so only transcript and title hits are shown.
SearchResults withoutModelMadeHits(SearchResults results) {
  results.meetings.removeIf([](const MeetingSearchHit& hit) {
    switch (hit.place.kind) {
    case SearchHitPlace::Kind::transcript:
    case SearchHitPlace::Kind::title:
      return false;
    case SearchHitPlace::Kind::note:
    case SearchHitPlace::Kind::outline:
      return true;
    }
    return true;
  });
  results.todos.clear();
  results.cards.clear();
  results.people.clear();
  return results;
}

} // namespace

void AppModel::runSearch() {
  const std::int64_t generation = nextSearchGeneration();
  m_searchCancel.cancel();
  m_searchCancel = m_lifetime.child(); // the model's end ends the pause too
  const QString query = m_searchText.trimmed();
  setSearchError(std::nullopt);
  if (query.isEmpty()) {
    setSearchResults({});
    setSearching(false);
    return;
  }
  setSearching(true);
  const QPointer<AppModel> self(this);
  const CancelToken cancel = m_searchCancel;
  (void)searchAfterPause(self, generation, query, cancel);
}

QCoro::Task<void> AppModel::searchAfterPause(QPointer<AppModel> model, std::int64_t generation,
                                             QString query, CancelToken cancel) {
  const MonotonicClock* clock = model->m_clock;
  try {
    co_await sleepFor(searchPause, cancel, *clock);
  } catch (const CancelledError&) {
    // A newer keystroke; the checks below end this search.
  }
  if (!model || cancel.isCancelled() || model->m_searchGeneration != generation)
    co_return;
  // The store search gets the database and the text, nothing of the model.
  auto search = [database = model->m_environment.engine->database(), query,
                 observe = model->m_onStoreSearch] {
    if (observe)
      observe(query);
    return database->search(query, MeetingSearchScope::all);
  };
  std::optional<SearchResults> results;
  try {
    results = co_await onWorkerThread(std::move(search));
  } catch (const std::exception& error) {
    qCWarning(modelLog) << "searching failed:" << error.what();
  }
  if (model)
    model->applySearchOutcome(generation, std::move(results));
}

void AppModel::applySearchOutcome(std::int64_t generation, std::optional<SearchResults> results) {
  if (m_searchGeneration != generation)
    return; // a newer search owns the fields
  setSearching(false);
  if (!results) {
    setSearchResults({});
    setSearchError(localized("搜索失败"));
    return;
  }
  // The built-in catalog always offers language models, so this filter only acts with a
  // registry built without them.
  if (m_environment.engine->registry().descriptors(ProviderKind::llm).isEmpty())
    results = withoutModelMadeHits(std::move(*results));
  setSearchResults(std::move(*results));
}

void AppModel::openSearchHit(const MeetingSearchHit& hit) {
  setLibraryFocus(std::nullopt);
  setSidebarSelections({SidebarItem::meeting(hit.meetingID)});
  DetailFocus focus{.meetingID = hit.meetingID, .tab = DetailTab::notes, .jumpMs = std::nullopt};
  switch (hit.place.kind) {
  case SearchHitPlace::Kind::transcript:
    focus.tab = DetailTab::transcript;
    focus.jumpMs = hit.place.startMs;
    break;
  case SearchHitPlace::Kind::title:
  case SearchHitPlace::Kind::note:
    focus.tab = DetailTab::notes;
    break;
  case SearchHitPlace::Kind::outline:
    focus.tab = DetailTab::outline;
    break;
  }
  setDetailFocus(std::move(focus));
}

void AppModel::reconcileFocus() {
  const std::optional<SidebarItem> only =
      m_sidebarSelections.size() == 1 ? std::optional<SidebarItem>(*m_sidebarSelections.begin())
                                      : std::nullopt;
  if (m_detailFocus && !(only && only->meetingID() == m_detailFocus->meetingID))
    setDetailFocus(std::nullopt);
  if (m_libraryFocus && !(only && only->projectID() == m_libraryFocus->projectID &&
                          only->libraryKind() == m_libraryFocus->kind))
    setLibraryFocus(std::nullopt);
}

void AppModel::setSearchResults(SearchResults results) {
  assign(m_searchResults, std::move(results), &AppModel::searchResultsChanged);
}

void AppModel::setSearchError(std::optional<QString> error) {
  assign(m_searchError, std::move(error), &AppModel::searchErrorChanged);
}

void AppModel::setSearching(bool searching) {
  assign(m_isSearching, searching, &AppModel::isSearchingChanged);
}

} // namespace tov
