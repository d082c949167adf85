/*
 * Lays out the fixed privacy statements as rows of a shield and a wrapping text. Everything is
 * built in the constructor and nothing is updated later, so the texts keep the language they were
 * created in.
 */
#include "ColloquayMac/Onboarding/PrivacyBulletList.h"
#include "ColloquayMac/Shell/PhraseBreaks.h"

#include "ColloquayMac/Shell/Icons.h"
#include "TovCore/Support/Localized.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tov {

PrivacyBulletList::PrivacyBulletList(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const QString texts[] = {
      localized("录音与资料保存在你的电脑上，开发者看不到。"),
      localized("转写、生成纪要 / 大纲 / 沉淀时，相关内容——音频片段、转写文字、启用资料库时的人员与热词——会发送给你自己选择的服务商。"),
  };
  for (const QString& text : texts) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    Icons::show(*icon, Icons::Symbol::shield, 16, Icons::accentColor);
    // Icon and text both start at the top, so the shield stays beside the first line when a
    // statement wraps over several.
    icon->setAlignment(Qt::AlignTop);
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("privacyBullet"));
    setPhraseWrappedText(*label, text);
    row->addWidget(icon, 0, Qt::AlignTop);
    // The label takes the remaining width; the icon keeps its own.
    row->addWidget(label, 1);
    column->addLayout(row);
  }
}

PrivacyBulletList::~PrivacyBulletList() = default;

} // namespace tov
