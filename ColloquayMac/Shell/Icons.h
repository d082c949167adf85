#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tov {

// The symbols the shell draws: the desktop's icon theme by freedesktop name, else the
// bundled picture of the same name.
namespace Icons {

enum class Symbol {
  microphone, recording, warning, application, people, idea, checklist, add, stack, headphones,
  transcript, trash, play, pause, more, share
};

[[nodiscard]] QString freedesktopName(Symbol symbol);
[[nodiscard]] QIcon icon(Symbol symbol);
// The bundled picture only (for places that must look the same everywhere).
[[nodiscard]] QIcon bundled(Symbol symbol);
// The shape of `symbol` at `side` × `side` pixels, filled with `colour` (a template image).
[[nodiscard]] QPixmap tinted(const QIcon& symbol, int side, const QColor& colour);

} // namespace Icons

} // namespace tov
