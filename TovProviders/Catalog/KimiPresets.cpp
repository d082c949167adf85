/*
 * Builds the two Kimi presets and answers questions about their sites. The site lists are the one
 * source of chat endpoints: a preset copies its endpoint from them, and a stored endpoint is later
 * matched against the same lists to find the site it came from. The preset id decides which list
 * applies.
 */
#include "TovProviders/Catalog/KimiPresets.h"

#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovProviders/Catalog/ServiceSites.h"
#include "TovProviders/Chat/ChatThinkingStyle.h"
#include "TovProviders/Chat/MaxTokensParam.h"

namespace tov::KimiPresets {

namespace {

// Shared by both presets, which therefore store the same four keys and always the same
// output-limit parameter; only the values passed in differ. The id arrives as UTF-16 because the
// header declares the ids as char16_t arrays.
ProviderPreset kimiPreset(const char16_t* id, const char* name, const QString& endpoint,
                          const char* model, ChatThinkingStyle style, ProviderSetupGuide guide) {
  return {QString::fromUtf16(id),
          QString::fromLatin1(name),
          {{QStringLiteral("endpoint"), endpoint},
           {QStringLiteral("model"), QString::fromLatin1(model)},
           {QStringLiteral("thinkingStyle"), toStored(style)},
           {QStringLiteral("maxTokensParam"), toStored(MaxTokensParam::maxTokens)}},
          std::move(guide)};
}

ProviderSite chinaSite(const char* endpoint) {
  return {QStringLiteral("cn"), localized("中国站"), QString::fromLatin1(endpoint)};
}

ProviderSite globalSite(const char* endpoint) {
  return {QStringLiteral("intl"), localized("国际站"), QString::fromLatin1(endpoint)};
}

} // namespace

ProviderPreset moonshotPreset(bool china) {
  // The index relies on the list order in moonshotSites(): China at 0, international at 1.
  // Reordering that list would pair a site with the other site's sign-up page below.
  const ProviderSite site = moonshotSites().at(china ? 0 : 1);
  const QString note =
      localized("在 Kimi 开放平台注册并登录，进入「API Key 管理」新建密钥后粘贴到这里。") +
      localized("中国站（platform.moonshot.cn）与国际站（platform.moonshot.ai）的账号和 Key 互不通用，请在设置中选择与账号一致的站点。");
  return kimiPreset(moonshotID, "Kimi", site.endpoint, "kimi-k2.6", ChatThinkingStyle::thinkingType,
                    {QUrl(QString::fromLatin1(china ? ServiceSites::moonshotChinaSignup
                                                    : ServiceSites::moonshotGlobalSignup)),
                     note});
}

ProviderPreset kimiCodePreset(bool china) {
  // Relies on the same China-first order as moonshotPreset(). Here the sign-up page does not
  // depend on the site; only the endpoint changes.
  const ProviderSite site = kimiCodeSites().at(china ? 0 : 1);
  return kimiPreset(kimiCodeID, "Kimi Code", site.endpoint, "kimi-for-coding",
                    ChatThinkingStyle::reasoningEffort,
                    {QUrl(QString::fromLatin1(ServiceSites::kimiCodeSignup)),
                     localized("在 Kimi Code 控制台创建 API Key 并粘贴到这里。这个 Key 与 Kimi 开放平台的 Key 互不通用。")});
}

bool prefersChinaSite(const QLocale& locale) {
  // A locale without a territory counts as outside China. The language plays no part: zh_CN gives
  // true, zh_HK gives false and en_CN gives true.
  return locale.territory() != QLocale::AnyTerritory &&
         QLocale::territoryToCode(locale.territory()) == u"CN";
}

QList<ProviderSite> moonshotSites() {
  return {chinaSite(ServiceSites::moonshotChinaChat), globalSite(ServiceSites::moonshotGlobalChat)};
}

QList<ProviderSite> kimiCodeSites() {
  return {chinaSite(ServiceSites::kimiCodeChinaChat), globalSite(ServiceSites::kimiCodeGlobalChat)};
}

QList<ProviderSite> sites(const std::optional<QString>& presetID) {
  // An empty optional never equals a string, so a configuration without a preset fails both
  // comparisons and gets the empty list.
  if (presetID == QString::fromUtf16(moonshotID))
    return moonshotSites();
  if (presetID == QString::fromUtf16(kimiCodeID))
    return kimiCodeSites();
  return {};
}

std::optional<ProviderSite> matchingSite(const std::optional<QString>& presetID,
                                         const std::optional<QString>& endpoint) {
  if (!endpoint)
    return std::nullopt;
  // Only surrounding whitespace is forgiven. The comparison is then plain text equality, so an
  // added trailing slash makes the endpoint match no site.
  const QString trimmedEndpoint = text::trimmed(*endpoint);
  for (const ProviderSite& site : sites(presetID))
    if (site.endpoint == trimmedEndpoint)
      return site;
  return std::nullopt;
}

std::optional<QString> note(const std::optional<QString>& presetID) {
  if (presetID != QString::fromUtf16(kimiCodeID))
    return std::nullopt;
  return localized("Kimi Code 的 Key 来自 Kimi Code 控制台，与 Kimi 开放平台的 Key 互不通用。Kimi 官方说明这项权益面向编程场景，用于会议纪要可能受限；用量与你的编程工具共用。");
}

QString siteLabel() {
  return localized("站点");
}

QString customSiteLabel() {
  return localized("自定义地址");
}

} // namespace tov::KimiPresets
