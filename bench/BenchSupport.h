#pragma once

#include <QString>

namespace tov::bench {

// A mixed Chinese and English meeting text of about `characters` characters, with emoji
// and line breaks, the same on every run.
inline QString meetingText(qsizetype characters) {
  static const QString sentences[] = {
      QStringLiteral("我们下周一前完成预算评审，张三负责跟进。"),
      QStringLiteral("The rollout plan needs sign-off from legal before Friday. "),
      QStringLiteral("这个方案的风险在于数据迁移 👍，需要再确认一次。\n"),
      QStringLiteral("Action item: Li Si drafts the Q3 roadmap 🇨🇳 draft. "),
  };
  QString text;
  text.reserve(characters + 64);
  for (size_t i = 0; text.size() < characters; ++i)
    text += sentences[i % std::size(sentences)];
  text.truncate(characters);
  return text;
}

} // namespace tov::bench
