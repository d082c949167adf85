#pragma once

#include <functional>

class QWidget;

namespace tov {

// Return (and Enter) anywhere inside `scope` runs `action`, as a dialog's default button
// does; a text area keeps the key for its new lines. For forms outside a dialog, where a
// default button answers no key. Main thread.
void onReturnKey(QWidget& scope, std::function<void()> action);

} // namespace tov
