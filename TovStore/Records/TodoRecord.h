#pragma once

#include "TovCore/Support/Json.h"
#include "TovCore/Support/StoredText.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace tov {

enum class TodoStatus { open, done };

template <>
struct StoredCases<TodoStatus> {
  static constexpr std::array cases{StoredCase{TodoStatus::open, u"open"},
                                    StoredCase{TodoStatus::done, u"done"}};
};

// One step of a todo.
struct TodoSubtask {
  QString text;
  bool done;

  friend bool operator==(const TodoSubtask&, const TodoSubtask&) = default;
};

[[nodiscard]] size_t qHash(const TodoSubtask& subtask, size_t seed = 0);

// JSON {"done":…,"text":…}; reading needs both members, in any order, and ignores others.
void to_json(json::Json& j, const TodoSubtask& subtask);
void from_json(const json::Json& j, TodoSubtask& subtask);

// An action item of a project's library.
struct TodoRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString projectID;
  QString task;                          // trimmed, never empty
  QString ownerText;                     // as written; empty when none
  std::optional<QString> ownerPersonID;  // the library person the owner is linked to
  QString dueText;                       // as written; empty when none
  TodoStatus status;
  std::optional<QDateTime> completedAt;  // present exactly while done
  QList<TodoSubtask> subtasks;           // a JSON array, "[]" when none
  QString note;
  std::optional<QString> sourceMeetingID;  // the meeting it was kept from
  QString sourceTimeText;                  // where in that meeting, as the suggestion gave it

  static constexpr const char* table = "todo";
  static constexpr auto fields() {
    using R = TodoRecord;
    return std::tuple_cat(
        commonFields<R>(),
        std::tuple{Field{"projectID", &R::projectID}, Field{"task", &R::task},
                   Field{"ownerText", &R::ownerText}, Field{"ownerPersonID", &R::ownerPersonID},
                   Field{"dueText", &R::dueText}, Field{"status", &R::status},
                   Field{"completedAt", &R::completedAt}, Field{"subtasks", &R::subtasks},
                   Field{"note", &R::note}, Field{"sourceMeetingID", &R::sourceMeetingID},
                   Field{"sourceTimeText", &R::sourceTimeText}});
  }
  friend bool operator==(const TodoRecord&, const TodoRecord&) = default;
};

} // namespace tov
