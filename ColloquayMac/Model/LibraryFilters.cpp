/*
 * Narrows and groups the records behind the library pages with plain linear scans that copy
 * matches into new lists in the order they came. Each search normalizes its query once, then looks
 * for it as one substring in each lower-cased field, so a match can't span two fields. Cards and
 * hotwords are grouped by walking the types or categories on the outside and the records on the
 * inside, which fixes the order of the groups. No state is kept between calls.
 */
#include "ColloquayMac/Model/LibraryFilters.h"

#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovCore/Support/Text.h"

#include <QCoreApplication>

#include <algorithm>

namespace tov {
namespace {

QString normalizedQuery(const QString& query) {
  return text::trimmedBlanks(query).toLower();
}

// Only the field is lower-cased here, so `query` must come from normalizedQuery: "Anna" as typed
// would not be found even in "Anna".
bool contains(const QString& field, const QString& query) {
  return field.toLower().contains(query);
}

bool anyContains(const QStringList& fields, const QString& query) {
  return std::any_of(fields.begin(), fields.end(),
                     [&](const QString& field) { return contains(field, query); });
}

} // namespace

QString title(TodoStatusFilter filter) {
  constexpr const char* comment = "待办筛选";
  switch (filter) {
  case TodoStatusFilter::open:
    return QCoreApplication::translate("Colloquay", "未完成", comment);
  case TodoStatusFilter::done:
    return QCoreApplication::translate("Colloquay", "已完成", comment);
  case TodoStatusFilter::all:
    return QCoreApplication::translate("Colloquay", "全部", comment);
  }
  return {};
}

QList<PersonRecord> filterPeople(const QList<PersonRecord>& people, const QString& query) {
  const QString q = normalizedQuery(query);
  if (q.isEmpty())
    return people;
  QList<PersonRecord> shown;
  for (const PersonRecord& person : people) {
    if (contains(person.name, q) || contains(person.role, q) ||
        contains(person.organization, q) || contains(person.note, q) ||
        anyContains(person.aliases, q))
      shown << person;
  }
  return shown;
}

QList<CardGroup> filterCards(const QList<LearningCardRecord>& cards, const QString& query) {
  const QString q = normalizedQuery(query);
  QList<CardGroup> groups;
  // The cards are scanned once per type, so a card lands in one group at most, and a type missing
  // from `cases` would drop its cards from the result.
  for (const auto& typeCase : StoredCases<LearningCardType>::cases) {
    CardGroup group{typeCase.value, {}};
    for (const LearningCardRecord& card : cards) {
      if (card.type != typeCase.value)
        continue;
      if (q.isEmpty() || contains(card.title, q) || contains(card.summary, q) ||
          contains(card.reusableLine, q) || contains(card.holder, q) ||
          anyContains(card.tags, q))
        group.cards << card;
    }
    if (!group.cards.isEmpty())
      groups << std::move(group);
  }
  return groups;
}

QList<TodoRecord> filterTodos(const QList<TodoRecord>& todos, TodoStatusFilter status,
                              const std::optional<QString>& ownerPersonID, const QString& query) {
  const QString q = normalizedQuery(query);
  const auto statusPasses = [status](const TodoRecord& todo) {
    switch (status) {
    case TodoStatusFilter::open:
      return todo.status == TodoStatus::open;
    case TodoStatusFilter::done:
      return todo.status == TodoStatus::done;
    case TodoStatusFilter::all:
      return true;
    }
    // Reached only by a value outside the enum, which then filters nothing out.
    return true;
  };
  const auto textPasses = [&q](const TodoRecord& todo) {
    if (q.isEmpty())
      return true;
    if (contains(todo.task, q) || contains(todo.ownerText, q) || contains(todo.dueText, q) ||
        contains(todo.note, q))
      return true;
    return std::any_of(todo.subtasks.begin(), todo.subtasks.end(),
                       [&q](const TodoSubtask& step) { return contains(step.text, q); });
  };
  QList<TodoRecord> shown;
  for (const TodoRecord& todo : todos) {
    if (!statusPasses(todo))
      continue;
    // Only a set optional restricts the owner, and the id is compared exactly, without the case
    // folding of the text search.
    if (ownerPersonID && todo.ownerPersonID != ownerPersonID)
      continue;
    if (textPasses(todo))
      shown << todo;
  }
  return shown;
}

QList<HotwordGroup> groupHotwordsByCategory(const QList<HotwordRecord>& hotwords) {
  QList<HotwordGroup> groups;
  for (const HotwordCategory category : selectableHotwordCategories()) {
    HotwordGroup group{category, {}};
    for (const HotwordRecord& hotword : hotwords)
      if (hotword.category == category)
        group.hotwords << hotword;
    if (!group.hotwords.isEmpty())
      groups << group;
  }
  return groups;
}

std::pair<QList<HotwordGroup>, QList<HotwordGroup>>
groupHotwords(const QList<HotwordRecord>& hotwords) {
  // Split before grouping, so a selectable category with one own and one global hotword gives a
  // group of one in each list.
  QList<HotwordRecord> own;
  QList<HotwordRecord> global;
  for (const HotwordRecord& hotword : hotwords)
    (hotword.isGlobal ? global : own) << hotword;
  return {groupHotwordsByCategory(own), groupHotwordsByCategory(global)};
}

} // namespace tov
