#pragma once

class QCoreApplication;

namespace tov::PlatformTexts {

// Installs the toolkit's own Chinese texts on `application`: the standard buttons, the file
// panels and the edit menus of text fields then speak the application's language. Whether
// they were found (Debian's qt6-translations-l10n brings them). Main thread, once.
[[nodiscard]] bool install(QCoreApplication& application);

} // namespace tov::PlatformTexts
