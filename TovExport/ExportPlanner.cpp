/*
 * Turns a planning context into the list of files to write. Items of each kind are sorted by
 * creation, looked up in the context's name maps by identifier, and given a path and rendered
 * text. Paths and links agree because both take their names from those maps, which makeContext()
 * has to fill first. For several projects the folder names are settled together before any project
 * is planned.
 */
#include "TovExport/ExportPlanner.h"

#include "TovExport/ExportLibraryFiles.h"
#include "TovExport/ExportMeetingFiles.h"
#include "TovExport/ExportNaming.h"

#include <algorithm>

namespace tov::ExportPlanner {

namespace {

// Sorts its own copy, so the bundle in the context keeps its order. Item needs the createdAt and
// id members that createdBefore reads.
template <class Item>
QList<Item> inCreationOrder(QList<Item> items) {
  std::stable_sort(items.begin(), items.end(), ExportNaming::createdBefore<Item>);
  return items;
}

QString filePath(const Context& context, QStringView folder, QStringView name,
                 QStringView ending) {
  QString path = context.project;
  path.append(QLatin1Char('/')).append(folder).append(QLatin1Char('/')).append(name).append(ending);
  return path;
}

// One text file per named item of a library kind, in creation order.
template <class Item, class Render>
void appendLibraryFiles(QList<ExportFile>& files, const Context& context,
                        const QList<Item>& items, const QHash<QString, QString>& names,
                        QStringView folder, QStringView keyKind, Render render) {
  for (const Item& item : inCreationOrder(items)) {
    const auto name = names.constFind(item.id);
    // An item without an assigned name has no path and is skipped. A context from makeContext()
    // names all exported items, so this concerns contexts filled in another way.
    if (name == names.cend())
      continue;
    files.append({filePath(context, folder, *name, u".md"), render(item, context),
                  keyKind.toString() + QLatin1Char(':') + item.id, std::nullopt});
  }
}

} // namespace

QList<ExportFile> files(const Context& context) {
  const ExportContent& content = context.bundle.content;
  QList<ExportFile> files;
  for (const ExportMeeting& meeting : inCreationOrder(context.bundle.meetings)) {
    const auto name = context.meetingNames.constFind(meeting.id);
    if (name == context.meetingNames.cend())
      continue;
    if (content.writesMeetingFile())
      files.append({filePath(context, u"会议", *name, u".md"),
                    renderMeeting(meeting, *name, context),
                    QStringLiteral("meeting:") + meeting.id, std::nullopt});
    // The ending is the companion suffix makeContext() reserves plus the extension; a different
    // suffix here could collide with another meeting's file and would break the links to the
    // transcript.
    if (content.transcript)
      files.append({filePath(context, u"会议", *name, u"-转写.md"),
                    renderTranscript(meeting, *name, context),
                    QStringLiteral("transcript:") + meeting.id, std::nullopt});
    // An audio entry has neither text nor key; it carries the meeting's identifier in the last
    // field, which the text files leave empty.
    if (content.audio && meeting.hasAudio)
      files.append({filePath(context, u"会议", *name, u".m4a"), QString(), QString(), meeting.id});
  }
  appendLibraryFiles(files, context, context.bundle.people, context.personNames, u"人员",
                     u"person", renderPerson);
  appendLibraryFiles(files, context, context.bundle.todos, context.todoNames, u"待办", u"todo",
                     renderTodo);
  appendLibraryFiles(files, context, context.bundle.cards, context.cardNames, u"学习卡", u"card",
                     renderCard);
  return files;
}

QList<ExportFile> plan(const ExportBundle& bundle, const QTimeZone& timeZone) {
  return files(makeContext(bundle, timeZone));
}

QList<QList<ExportFile>> planProjects(const QList<ExportBundle>& bundles,
                                      const QTimeZone& timeZone) {
  QStringList projectNames;
  for (const ExportBundle& bundle : bundles)
    projectNames.append(bundle.projectName);
  // Names are assigned for all bundles at once, since a clash shows only against the earlier ones.
  // "Alpha" and "alpha" become the folders "Alpha" and "alpha (2)". The result keeps the input
  // order, so folders[i] belongs to bundles[i].
  const QStringList folders = ExportNaming::assignFolderNames(projectNames);
  QList<QList<ExportFile>> plans;
  plans.reserve(bundles.size());
  for (qsizetype i = 0; i < bundles.size(); ++i)
    plans.append(files(makeContext(bundles[i], timeZone, folders[i])));
  return plans;
}

} // namespace tov::ExportPlanner
