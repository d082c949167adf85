#pragma once

#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/TodoRecord.h"

#include <QList>
#include <QString>

namespace tov {

struct ProjectLibrary;

// The library's todos owned by the person, any status, in library order.
[[nodiscard]] QList<TodoRecord> personTodos(const ProjectLibrary& library, const QString& personID);
// "产品经理 · 出现 3 场 · 待办 2": role and organization when set, then the person's mention
// and owned-todo counts.
[[nodiscard]] QString personRowSubtitle(const PersonRecord& person, const ProjectLibrary& library);

} // namespace tov
