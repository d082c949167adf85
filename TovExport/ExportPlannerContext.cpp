/*
 * Builds the context the renderers share: the project folder, one name map per kind, the meeting
 * starts and two date formatters. For each kind the naming context's entries are merged with the
 * exported items, and assignNames() makes them unique. The formatters have to exist before
 * meetings are named, because a meeting's name begins with its date.
 */
#include "TovExport/ExportNaming.h"
#include "TovExport/ExportPlanner.h"

#include <QSet>

#include <algorithm>

namespace tov::ExportPlanner {

namespace {

ExportNameEntry entryOf(const ExportMeeting& meeting) {
  return {meeting.id, meeting.title, meeting.createdAt, meeting.startedAt};
}
ExportNameEntry entryOf(const ExportPerson& person) {
  return {person.id, person.name, person.createdAt, std::nullopt};
}
ExportNameEntry entryOf(const ExportTodo& todo) {
  return {todo.id, todo.task, todo.createdAt, std::nullopt};
}
ExportNameEntry entryOf(const ExportCard& card) {
  return {card.id, card.title, card.createdAt, std::nullopt};
}

// The naming context's entries of a kind, then the exported items it does not name; an
// item both named and exported keeps the naming context's entry.
template <class Item>
QList<ExportNameEntry> nameEntries(const QList<Item>& items,
                                   const QList<ExportNameEntry>* named) {
  QList<ExportNameEntry> entries;
  QSet<QString> namedIDs;
  // Null means the bundle has no naming context; the exported items then supply all entries.
  if (named) {
    entries = *named;
    for (const ExportNameEntry& entry : *named)
      namedIDs.insert(entry.id);
  }
  // Only identifiers from the naming context are checked, so an exported item it already names
  // cannot claim a second name. Appending at the end is harmless, as assignNames() sorts by
  // creation.
  for (const Item& item : items)
    if (!namedIDs.contains(item.id))
      entries.append(entryOf(item));
  return entries;
}

QString entryTitle(const ExportNameEntry& entry) {
  return entry.title;
}

} // namespace

Context makeContext(const ExportBundle& bundle, const QTimeZone& timeZone,
                    const std::optional<QString>& projectFolder) {
  // The values follow the declaration order of Context. The five empty braces are the four name
  // maps and meetingStarts, filled below.
  Context context{
      bundle,
      timeZone,
      projectFolder.value_or(ExportNaming::sanitize(bundle.projectName)),
      {},
      {},
      {},
      {},
      {},
      ExportDateFormatter(QStringLiteral("yyyy-MM-dd"), timeZone),
      ExportDateFormatter(QStringLiteral("HH:mm"), timeZone),
  };

  const std::optional<ExportNamingContext>& naming = bundle.naming;
  const QList<ExportNameEntry> meetings =
      nameEntries(bundle.meetings, naming ? &naming->meetings : nullptr);
  const ExportDateFormatter& dateFmt = context.dateFmt;
  // The date prefix and its space count towards the 80-character limit: with a four-digit year
  // they take 11 and leave 69 for the title. Reserving the suffix keeps a meeting whose own name
  // ends in it from taking the path of another meeting's transcript.
  context.meetingNames = ExportNaming::assignNames(
      meetings,
      [&dateFmt](const ExportNameEntry& entry) {
        return dateFmt.format(entry.startedAt.value_or(entry.createdAt)) + QLatin1Char(' ') +
               entry.title;
      },
      {QStringLiteral("-转写")});
  context.personNames = ExportNaming::assignNames(
      nameEntries(bundle.people, naming ? &naming->people : nullptr), entryTitle, {});
  context.todoNames = ExportNaming::assignNames(
      nameEntries(bundle.todos, naming ? &naming->todos : nullptr), entryTitle, {});
  context.cardNames = ExportNaming::assignNames(
      nameEntries(bundle.cards, naming ? &naming->cards : nullptr), entryTitle, {});

  QList<ExportNameEntry> byCreation = meetings;
  std::stable_sort(byCreation.begin(), byCreation.end(), ExportNaming::creationOrder);
  // When an identifier repeats, the earliest created entry with a start wins; entries without one
  // are passed over.
  for (const ExportNameEntry& entry : byCreation)
    if (entry.startedAt && !context.meetingStarts.contains(entry.id))
      context.meetingStarts.insert(entry.id, *entry.startedAt);
  return context;
}

} // namespace tov::ExportPlanner
