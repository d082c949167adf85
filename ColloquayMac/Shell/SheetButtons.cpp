#include "ColloquayMac/Shell/SheetButtons.h"

#include "ColloquayMac/Shell/ActionButtons.h"
#include "TovCore/Support/Localized.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace tov {

SheetButtons SheetButtons::add(QDialog& sheet, QBoxLayout& column, const QString& confirmTitle,
                               const QString& confirmName) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  SheetButtons buttons{.cancel = new QPushButton(localized("取消")),
                       .confirm = new QPushButton(confirmTitle)};
  buttons.cancel->setObjectName(QStringLiteral("cancelButton"));
  buttons.cancel->setAutoDefault(false);
  buttons.confirm->setObjectName(confirmName);
  buttons.confirm->setDefault(true);
  makeProminent(buttons.confirm);
  row->addWidget(buttons.cancel);
  row->addWidget(buttons.confirm);
  column.addLayout(row);
  QObject::connect(buttons.cancel, &QPushButton::clicked, &sheet, &QDialog::reject);
  return buttons;
}

} // namespace tov
