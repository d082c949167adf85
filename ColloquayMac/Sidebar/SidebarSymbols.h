#pragma once

#include <QIcon>

namespace tov {

// The symbols of the sidebar and its search results: the desktop theme's icon of the
// nearest freedesktop name, else a standard icon of the style.
namespace SidebarSymbols {

enum class Symbol {
  systemProject, project, library, people, todos, cards, vocabulary, imported,
  notesGenerating, notesReady, notesPartial, search, searchFailed, clearSearch,
  newProject, newRecording,
};

[[nodiscard]] QIcon icon(Symbol symbol);

} // namespace SidebarSymbols
} // namespace tov
