#pragma once

#include "TovStore/Records/CorrectionRuleRecord.h"

#include <QWidget>

class QCheckBox;
class QPushButton;
class QToolButton;

namespace tov {

// One correction rule on the vocabulary page: its wrong and correct text, the "启用" and
// "通用" switches, "应用到已有会议…" and a delete button. Reports each choice with the rule
// as shown and writes nothing; the page rebuilds the row from the next library value.
// Main thread.
class CorrectionRuleRow : public QWidget {
  Q_OBJECT
public:
  explicit CorrectionRuleRow(const CorrectionRuleRecord& rule, QWidget* parent = nullptr);
  ~CorrectionRuleRow() override;

  [[nodiscard]] const CorrectionRuleRecord& rule() const { return m_rule; }
  [[nodiscard]] QCheckBox* enabledSwitch() const { return m_enabled; }
  [[nodiscard]] QCheckBox* globalSwitch() const { return m_global; }
  [[nodiscard]] QPushButton* applyButton() const { return m_apply; }
  [[nodiscard]] QToolButton* deleteButton() const { return m_delete; }

Q_SIGNALS:
  void enabledChanged(const tov::CorrectionRuleRecord& rule, bool enabled);
  void globalChanged(const tov::CorrectionRuleRecord& rule, bool isGlobal);
  void applyRequested(const tov::CorrectionRuleRecord& rule);
  void deleteRequested(const tov::CorrectionRuleRecord& rule);

private:
  CorrectionRuleRecord m_rule;
  QCheckBox* m_enabled;
  QCheckBox* m_global;
  QPushButton* m_apply;
  QToolButton* m_delete;
};

} // namespace tov
