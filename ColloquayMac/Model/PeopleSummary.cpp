#include "ColloquayMac/Model/PeopleSummary.h"

#include "TovCore/Support/Localized.h"
#include "TovStore/Values/ProjectLibrary.h"

namespace tov {

QList<TodoRecord> personTodos(const ProjectLibrary& library, const QString& personID) {
  QList<TodoRecord> owned;
  for (const TodoRecord& todo : library.todos)
    if (todo.ownerPersonID == personID)
      owned << todo;
  return owned;
}

QString personRowSubtitle(const PersonRecord& person, const ProjectLibrary& library) {
  QStringList parts;
  if (!person.role.isEmpty())
    parts << person.role;
  if (!person.organization.isEmpty())
    parts << person.organization;
  // A person without an entry counts as 0 mentions. The counts are appended in any case, so the
  // subtitle is never empty.
  const int mentions = library.mentionCounts.value(person.id, 0);
  const qsizetype todos = personTodos(library, person.id).size();
  parts << localized("出现 %lld 场 · 待办 %lld", mentions, todos);
  return parts.join(QStringLiteral(" · "));
}

} // namespace tov
