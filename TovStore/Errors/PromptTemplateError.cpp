/*
 * Words the refusals of a prompt template write.
 */
#include "TovStore/Errors/PromptTemplateError.h"

#include "TovCore/Support/Localized.h"
#include "TovCore/LLM/PromptCustomization.h"

namespace tov {

QString describe(PromptTemplateErrorCase value) {
  switch (value) {
  case PromptTemplateErrorCase::emptyName:
    return localized("请填写模板名称");
  case PromptTemplateErrorCase::emptyText:
    return localized("请填写提示词内容");
  case PromptTemplateErrorCase::tooLong:
    // The limit comes from the constant that defines it, so the message follows when maxChars
    // changes; only the placeholder must stay in translations.
    return localized("提示词最多 %lld 字", PromptCustomization::maxChars);
  case PromptTemplateErrorCase::notFound:
    return localized("这个提示词模板已被删除");
  }
  return {};
}

} // namespace tov
