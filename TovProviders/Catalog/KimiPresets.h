#pragma once

#include "TovCore/LLM/ProviderModel.h"
#include "TovProviders/Catalog/ProviderSite.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace tov {

// The two Kimi presets of the chat-completion descriptor, each with a China and an
// international site, and what the settings' site picker needs.
namespace KimiPresets {

inline constexpr char16_t moonshotID[] = u"moonshot-kimi-llm";
inline constexpr char16_t kimiCodeID[] = u"kimi-code-llm";

[[nodiscard]] ProviderPreset moonshotPreset(bool chinaSite);
[[nodiscard]] ProviderPreset kimiCodePreset(bool chinaSite);
// True exactly when the locale's region is "CN".
[[nodiscard]] bool prefersChinaSite(const QLocale& locale = QLocale::system());

[[nodiscard]] QList<ProviderSite> moonshotSites();
[[nodiscard]] QList<ProviderSite> kimiCodeSites();
// The sites of either Kimi preset; empty for any other id and for none.
[[nodiscard]] QList<ProviderSite> sites(const std::optional<QString>& presetID);
// The site whose endpoint is exactly the trimmed text; none when no site matches.
[[nodiscard]] std::optional<ProviderSite> matchingSite(const std::optional<QString>& presetID,
                                                       const std::optional<QString>& endpoint);
// The note about Kimi Code keys; none for any other preset.
[[nodiscard]] std::optional<QString> note(const std::optional<QString>& presetID);
[[nodiscard]] QString siteLabel();
[[nodiscard]] QString customSiteLabel();

} // namespace KimiPresets

} // namespace tov
