#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

class QLabel;

namespace tov {

// Every symbol the views draw, each a single-colour picture bundled with the application
// (`:/icons`), so that it means the same on every desktop. The one way for a view to get a
// symbol; no view asks the style for a stock picture.
namespace Icons {

enum class Symbol {
  microphone, recording, newRecording, warning, caution, application, welcome, people, idea,
  checklist, add, remove, removeItem, stack, copy, headphones, transcript, trash, play, pause,
  paused, more, share, systemProject, project, newProject, library, vocabulary, imported, notes,
  noContent, addText, search, searchFailed, clearSearch, zoomIn, zoomOut, services, prompts,
  waveform, privacy, shield, gear, outline, hourglass, sparkles, history, interrupted, backlog,
  info, check, checkCircle, taskDone, taskOpen, chart, sourceCode, diagram, expand, arrowRight
};

// Where a symbol's colour comes from when it is drawn normally: read at every drawing, so a
// change of appearance needs no new icon. Selected (a highlighted row) a symbol takes the
// highlighted text colour and disabled the disabled text colour; a null source keeps the
// picture's own colours (the two recording marks') in every state but disabled.
using ColorSource = QColor (*)();

// The usual sources: the window text, the secondary text and the accent as a line colour
// (the link colour, which stands out from a dark page too) of the current appearance, and
// the selection's text colour, for a symbol a label shows on a selected row (where the accent
// would vanish into the selection's fill).
[[nodiscard]] QColor textColor();
[[nodiscard]] QColor secondaryColor();
[[nodiscard]] QColor accentColor();
[[nodiscard]] QColor selectedTextColor();

// Every symbol, in declaration order.
[[nodiscard]] const QList<Symbol>& allSymbols();
// The resource path of the symbol's picture.
[[nodiscard]] QString path(Symbol symbol);
// The symbol coloured from `colour`. Pixmaps are cached by picture, size and colour.
[[nodiscard]] QIcon icon(Symbol symbol, ColorSource colour);
// The same with the symbol's usual colour (its own for the coloured pictures, the theme's
// accent of the appearance for the application's mark, else the window text).
[[nodiscard]] QIcon icon(Symbol symbol);
// Shows `symbol` in `label` at `side` pixels, again after every change of appearance.
void show(QLabel& label, Symbol symbol, int side, ColorSource colour = textColor);
// Draws `symbol` before the text of `label`, as tall as its first line, in a left margin
// added for it: a caption with a symbol that stays one label (its text, visibility and style
// are the caller's). Call once per label.
void showBeside(QLabel& label, Symbol symbol, ColorSource colour);

} // namespace Icons

} // namespace tov
