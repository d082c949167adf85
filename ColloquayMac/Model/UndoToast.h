#pragma once

#include <QString>
#include <QUuid>

#include <functional>

namespace tov {

// The banner offering to undo the last change. Each banner has a new `id`, so two with the
// same message are different banners; it has no equality, since `undo` cannot be compared.
struct UndoToast {
  QUuid id;
  QString message; // already localized, shown verbatim
  // Run on the main thread when the user presses "撤销".
  std::function<void()> undo;
};

} // namespace tov
