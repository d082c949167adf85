/*
 * Asks a yes-or-no question about one rule and reports the answer as the dialog result: the left
 * button rejects, the right one runs the callback and then accepts. Closing with Escape also
 * rejects, so it counts as the left button.
 */
#include "ColloquayMac/Library/ApplyRulePrompt.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "TovCore/Support/Localized.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {

ApplyRulePrompt::ApplyRulePrompt(const CorrectionRuleRecord& rule, std::function<void()> onPreview,
                                 QWidget* parent)
    : QDialog(parent), m_rule(rule) {
  setObjectName(QStringLiteral("applyRulePrompt"));
  setWindowModality(Qt::WindowModal);
  setWindowTitle(localized("把这条规则应用到已有会议吗？"));
  setFixedWidth(380);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  auto* question = new QLabel(localized("把这条规则应用到已有会议吗？"), this);
  question->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::headline));
  question->setWordWrap(true);
  column->addWidget(question);
  QLabel* ruleText = makeSecondaryLabel(localized("「%@」→「%@」", rule.fromText, rule.toText), this);
  ruleText->setObjectName(QStringLiteral("ruleText"));
  ruleText->setWordWrap(true);
  column->addWidget(ruleText);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_later = new QPushButton(localized("只对以后的转写生效"), this);
  m_later->setObjectName(QStringLiteral("onlyLater"));
  // Without this, the button would become the default one as soon as it had the focus, and Return
  // would reject instead of opening the preview.
  m_later->setAutoDefault(false);
  m_preview = new QPushButton(localized("预览替换"), this);
  m_preview->setObjectName(QStringLiteral("previewReplacement"));
  m_preview->setDefault(true);
  makeProminent(m_preview);
  buttons->addWidget(m_later);
  buttons->addWidget(m_preview);
  column->addLayout(buttons);

  connect(m_later, &QPushButton::clicked, this, &QDialog::reject);
  // The callback runs before accept(), so its work is done by the time finished() is emitted. An
  // empty callback is allowed and leaves only the accepted result.
  connect(m_preview, &QPushButton::clicked, this, [this, onPreview = std::move(onPreview)] {
    if (onPreview)
      onPreview();
    accept();
  });
}

ApplyRulePrompt::~ApplyRulePrompt() = default;

} // namespace tov
