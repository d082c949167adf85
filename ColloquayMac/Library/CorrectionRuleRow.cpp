/*
 * Shows one correction rule in a single line and turns clicks into signals, without writing
 * anything itself. Each signal carries the rule the row was built with, and the two switches add
 * the wanted new value. Whoever receives them has to store the change.
 */
#include "ColloquayMac/Library/CorrectionRuleRow.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace tov {

CorrectionRuleRow::CorrectionRuleRow(const CorrectionRuleRecord& rule, QWidget* parent)
    : QWidget(parent), m_rule(rule) {
  setObjectName(QStringLiteral("ruleRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  QLabel* from = plainLabel(rule.fromText, this);
  from->setObjectName(QStringLiteral("fromText"));
  QLabel* to = plainLabel(rule.toText, this);
  to->setObjectName(QStringLiteral("toText"));
  row->addWidget(from);
  row->addWidget(makeSecondaryLabel(QStringLiteral("→"), this));
  row->addWidget(to);
  row->addStretch(1);
  m_enabled = new QCheckBox(localized("启用"), this);
  m_enabled->setObjectName(QStringLiteral("enabledSwitch"));
  m_enabled->setChecked(rule.enabled);
  m_global = new QCheckBox(localized("通用"), this);
  m_global->setObjectName(QStringLiteral("globalSwitch"));
  m_global->setChecked(rule.isGlobal);
  m_global->setToolTip(localized("关闭「通用」后，这条规则归入当前项目"));
  m_apply = makeLinkButton(localized("应用到已有会议…"), this);
  m_apply->setObjectName(QStringLiteral("applyRule"));
  m_delete = new QToolButton(this);
  m_delete->setObjectName(QStringLiteral("deleteRule"));
  m_delete->setIcon(Icons::icon(Icons::Symbol::trash));
  m_delete->setAutoRaise(true);
  m_delete->setToolTip(localized("删除"));
  row->addWidget(m_enabled);
  row->addWidget(m_global);
  row->addWidget(m_apply);
  row->addWidget(m_delete);

  // clicked, not toggled: only the user's change is reported.
  connect(m_enabled, &QCheckBox::clicked, this,
          [this](bool on) { Q_EMIT enabledChanged(m_rule, on); });
  // The box has already changed its look when this is sent, so it shows the wanted state and not a
  // stored one.
  connect(m_global, &QCheckBox::clicked, this,
          [this](bool on) { Q_EMIT globalChanged(m_rule, on); });
  connect(m_apply, &QPushButton::clicked, this, [this] { Q_EMIT applyRequested(m_rule); });
  // The row stays in place after this signal; removing it is up to the receiver.
  connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_rule); });
}

CorrectionRuleRow::~CorrectionRuleRow() = default;

} // namespace tov
