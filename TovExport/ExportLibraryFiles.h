#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tov {

struct ExportCard;
struct ExportPerson;
struct ExportTodo;

namespace ExportPlanner {

struct Context;

[[nodiscard]] QString renderPerson(const ExportPerson& person, const Context& context);
[[nodiscard]] QString renderTodo(const ExportTodo& todo, const Context& context);
[[nodiscard]] QString renderCard(const ExportCard& card, const Context& context);

// The wiki link of a named source meeting, else its collapsed title, else empty.
[[nodiscard]] QString noteLink(const std::optional<QString>& sourceMeetingID,
                               const std::optional<QString>& sourceTitle,
                               const Context& context);
// The "## 来源" section, ending in a line feed; absent when there is nothing to link or name.
[[nodiscard]] std::optional<QString> sourceSection(const std::optional<QString>& sourceMeetingID,
                                                   const std::optional<QString>& sourceTitle,
                                                   QStringView sourceTime,
                                                   const Context& context);
// A card tag fit for the front matter: one line, spaces as "-", no leading "#"; absent
// when nothing is left.
[[nodiscard]] std::optional<QString> normalizedTag(QStringView tag);

} // namespace ExportPlanner
} // namespace tov
