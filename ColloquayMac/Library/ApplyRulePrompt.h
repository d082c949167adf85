#pragma once

#include "TovStore/Records/CorrectionRuleRecord.h"

#include <QDialog>

#include <functional>

class QPushButton;

namespace tov {

// The sheet that asks, right after a correction rule was added, whether it should also be
// applied to the meetings already transcribed: "只对以后的转写生效" closes it, "预览替换"
// (Return) runs `onPreview` and closes it. Reads the same for a project and a global rule.
// Opened with open(); its presenter acts on finished().
class ApplyRulePrompt : public QDialog {
  Q_OBJECT
public:
  ApplyRulePrompt(const CorrectionRuleRecord& rule, std::function<void()> onPreview,
                  QWidget* parent = nullptr);
  ~ApplyRulePrompt() override;

  [[nodiscard]] const CorrectionRuleRecord& rule() const { return m_rule; }
  [[nodiscard]] QPushButton* laterButton() const { return m_later; }
  [[nodiscard]] QPushButton* previewButton() const { return m_preview; }

private:
  CorrectionRuleRecord m_rule;
  QPushButton* m_later;
  QPushButton* m_preview;
};

} // namespace tov
