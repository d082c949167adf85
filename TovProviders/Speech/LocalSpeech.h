#pragma once

#include "TovCore/LLM/ProviderModel.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tov {

// On-device transcription as a service of the catalog: its descriptor, locales and factory.
namespace LocalSpeech {

inline constexpr char16_t descriptorID[] = u"local-speech";
inline constexpr char16_t languageKey[] = u"language";

// "zh_CN", "yue_CN", "zh_TW", "zh_HK", "en_US", in this order.
[[nodiscard]] QStringList supportedLocaleIDs();
// "zh_CN" when a preferred language tag begins with "zh", else "en_US".
[[nodiscard]] QString defaultLocaleID(const QStringList& preferredLanguages);
// The user's preferred languages, most preferred first.
[[nodiscard]] QStringList preferredLanguages();
// The display name of a supported locale; none for any other identifier.
[[nodiscard]] std::optional<QString> languageName(const QString& localeID);
[[nodiscard]] ProviderDescriptor descriptor(const QString& defaultLocaleID);
// Never fails. A blank "language" takes the default locale of the preferred languages now.
[[nodiscard]] std::shared_ptr<ASRProvider> makeProvider(const ResolvedProviderConfig& config,
                                                        std::shared_ptr<LocalSpeechEngine> engine);

// The folder the per-call copies of chunks go into: $XDG_RUNTIME_DIR when set, else the
// application's data folder (made 0700). Each call makes its own private folder inside.
[[nodiscard]] QString temporaryDirectory();

// The on-device engine when its model is installed in `modelDirectory`; none otherwise. What
// it can serve of a locale is its own answer (modelStatus): a locale it has no model for is
// unsupported, whichever the user's language.
[[nodiscard]] std::shared_ptr<LocalSpeechEngine> defaultEngine(
    const QString& modelDirectory = SystemSpeechEngine::defaultModelDirectory());

// Which of supportedLocaleIDs() `engine` has a model for, in that order; none without one.
[[nodiscard]] QCoro::Task<QStringList> servedLocaleIDs(std::shared_ptr<LocalSpeechEngine> engine);

} // namespace LocalSpeech

} // namespace tov
