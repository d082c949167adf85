#pragma once

#include "TovStore/Records/HotwordRecord.h"
#include "TovStore/Records/LearningCardRecord.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/TodoRecord.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// The searches of the library pages. Each query is trimmed of spaces and tabs (line breaks
// kept) and lower-cased; an empty query keeps everything. Pure; none can fail.
namespace tov {

enum class TodoStatusFilter { open, done, all };

inline constexpr std::array allTodoStatusFilters{TodoStatusFilter::open, TodoStatusFilter::done,
                                                 TodoStatusFilter::all};

// "未完成", "已完成", "全部".
[[nodiscard]] QString title(TodoStatusFilter filter);

// The cards of one type, in the order they were given.
struct CardGroup {
  LearningCardType type;
  QList<LearningCardRecord> cards;

  friend bool operator==(const CardGroup&, const CardGroup&) = default;
};

// The people whose name, role, organization, note or an alias contains the query.
[[nodiscard]] QList<PersonRecord> filterPeople(const QList<PersonRecord>& people,
                                               const QString& query);
// The hotwords of one category, in the order they were given.
struct HotwordGroup {
  HotwordCategory category;
  QList<HotwordRecord> hotwords;

  friend bool operator==(const HotwordGroup&, const HotwordGroup&) = default;
};

// One group per selectable category (every one but people, in case order) that holds
// hotwords; hotwords filed under people belong to none.
[[nodiscard]] QList<HotwordGroup> groupHotwordsByCategory(const QList<HotwordRecord>& hotwords);
// The project's own hotwords grouped, then the global ones.
[[nodiscard]] std::pair<QList<HotwordGroup>, QList<HotwordGroup>>
groupHotwords(const QList<HotwordRecord>& hotwords);

// The cards whose title, summary, reusable line, holder or a tag contains the query, grouped
// by type in the types' order; a type without cards gives no group.
[[nodiscard]] QList<CardGroup> filterCards(const QList<LearningCardRecord>& cards,
                                           const QString& query);
// The todos of that status, owned by that person (any owner when none), whose task, owner
// text, due text, note or a step's text contains the query.
[[nodiscard]] QList<TodoRecord> filterTodos(const QList<TodoRecord>& todos,
                                            TodoStatusFilter status,
                                            const std::optional<QString>& ownerPersonID,
                                            const QString& query);

} // namespace tov
