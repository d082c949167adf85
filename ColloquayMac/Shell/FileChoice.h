#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <optional>

class QFileDialog;

namespace tov {

// Opens `panel` window-modal and waits for it to close; the files it chose, none when it was
// cancelled or went meanwhile (its window closed). The panel deletes itself afterwards. Main
// thread.
[[nodiscard]] QCoro::Task<QList<QUrl>> chooseFiles(QPointer<QFileDialog> panel);
// The same for a panel that chooses one file or folder: its local path.
[[nodiscard]] QCoro::Task<std::optional<QString>> chooseOnePath(QPointer<QFileDialog> panel);

} // namespace tov
