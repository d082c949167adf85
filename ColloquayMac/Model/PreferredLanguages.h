#pragma once

#include <QStringList>

namespace tov {

// The localizations the application ships: its texts are written in Simplified Chinese.
[[nodiscard]] QStringList shippedLocalizations();

// The languages the application works in: the shipped localizations that match one of
// `userLanguages` (same language, and same script where the localization names one), in
// the user's order; `userLanguages` unchanged when none matches. Any thread.
[[nodiscard]] QStringList preferredLanguages(const QStringList& shipped,
                                             const QStringList& userLanguages);
// The same over the shipped localizations and the system's languages, asked anew each call.
[[nodiscard]] QStringList preferredLanguages();

} // namespace tov
