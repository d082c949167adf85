/*
 * Puts a vocabulary block, in Chinese or English, in front of a user message of a language-model
 * request. The request is taken by value, so the edit is made on the function's own copy, which is
 * then returned.
 */
#include "TovCore/Knowledge/VocabularyReference.h"

namespace tov::VocabularyReference {

namespace {

QString headerFor(ResolvedOutputLanguage language) {
  switch (language) {
  case ResolvedOutputLanguage::zhHans:
    return header();
  case ResolvedOutputLanguage::english:
    return QStringLiteral(
        "[Reference: Project People & Proper Nouns]\n"
        "Use this list ONLY to spell mentioned people and domain terms accurately; never "
        "invent unmentioned facts or insert unmentioned people into the output.");
  }
  return header();
}

} // namespace

QString header() {
  return QStringLiteral("【参考资料：本项目人员与专有名词】\n"
                        "仅用于把转写中可能写错的人名、专有名词写成正确写法；不要因此补充转写"
                        "里没有的内容，也不要把未出现的人写进纪要。");
}

LLMRequest apply(LLMRequest request, const std::optional<VocabularyHint>& hint,
                 ResolvedOutputLanguage language) {
  if (!hint || hint->isEmpty())
    return request;
  // Searches from the back and stops after one edit; without the break, every earlier user turn
  // would get the block too.
  for (auto message = request.messages.rbegin(); message != request.messages.rend(); ++message) {
    if (message->role != LLMMessage::Role::user)
      continue;
    message->content = headerFor(language) + u'\n' + hint->llmReference(language) +
                       QStringLiteral("\n\n") + message->content;
    break;
  }
  return request;
}

} // namespace tov::VocabularyReference
