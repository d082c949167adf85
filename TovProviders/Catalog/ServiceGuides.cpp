/*
 * Pairs each service's sign-up page with a localized hint on getting a key. The addresses come
 * from ServiceSites, so a moved page is changed there, while the steps, page names and billing
 * notes are written out here and have to be kept in step with the page they describe.
 */
#include "TovProviders/Catalog/ServiceGuides.h"

#include "TovCore/Support/Localized.h"
#include "TovProviders/Catalog/ServiceSites.h"

namespace tov::ServiceGuides {

ProviderSetupGuide bailian() {
  return {QUrl(QString::fromLatin1(ServiceSites::bailianSignup)),
          localized("使用阿里云账号登录百炼控制台并开通服务，在“API-KEY”管理页创建密钥后粘贴到这里。部分模型有新人免费额度，之后按用量计费。")};
}

ProviderSetupGuide mimo() {
  return {QUrl(QString::fromLatin1(ServiceSites::mimoSignup)),
          localized("在小米 MiMo 开放平台注册并登录，进入控制台的 API Key 管理页创建密钥，再粘贴到这里。新用户通常有免费额度，用完后按实际用量计费，具体规则以平台页面为准。转写与大模型可以共用同一个密钥。")};
}

ProviderSetupGuide siliconFlow() {
  return {QUrl(QString::fromLatin1(ServiceSites::siliconFlowSignup)),
          localized("在硅基流动官网注册并登录后，进入控制台的“API 密钥”页面新建密钥并粘贴到这里。新用户通常有免费额度，之后按用量计费。")};
}

ProviderSetupGuide deepSeek() {
  return {QUrl(QString::fromLatin1(ServiceSites::deepSeekSignup)),
          localized("在 DeepSeek 开放平台注册并登录，打开“API keys”页面创建密钥，创建后只显示一次，请立即复制并粘贴到这里。账户可能需要先充值少量余额，之后按实际用量计费，新用户可能有赠送额度。")};
}

} // namespace tov::ServiceGuides
