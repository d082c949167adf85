#pragma once

#include <QString>

namespace tov {

// Shows a file or folder in the user's file manager: the freedesktop file manager's
// ShowItems call on the session bus (which selects it), else, when no file manager answers
// that call, the containing folder (a folder itself) opened through QDesktopServices. No
// shell is involved. Main thread; returns at once, the answer arrives later.
void revealInFileManager(const QString& path);

} // namespace tov
