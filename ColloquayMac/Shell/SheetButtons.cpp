/*
 * Builds the row of buttons that closes a sheet: row() settles the spacing, and add() puts a
 * stretch before the buttons to push them to the trailing edge. Only cancelling is wired here.
 */
#include "ColloquayMac/Shell/SheetButtons.h"

#include "ColloquayMac/Shell/ActionButtons.h"
#include "TovCore/Support/Localized.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QStyle>

namespace tov {

QHBoxLayout* SheetButtons::row() {
  auto* row = new QHBoxLayout;
  const QStyle* style = QApplication::style();
  int spacing = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
  // A negative metric means that the style has no single spacing; it is then asked for the one
  // between two push buttons, which may be negative too.
  if (spacing < 0)
    spacing = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
  // A style that leaves it to the layout gets the layout's usual 6 pixels.
  row->setSpacing(spacing >= 0 ? spacing : 6);
  return row;
}

SheetButtons SheetButtons::add(QDialog& sheet, QBoxLayout& column, const QString& confirmTitle,
                               const QString& confirmName) {
  QHBoxLayout* row = SheetButtons::row();
  row->addStretch(1);
  SheetButtons buttons{.cancel = new QPushButton(localized("取消")),
                       .confirm = new QPushButton(confirmTitle)};
  buttons.cancel->setObjectName(QStringLiteral("cancelButton"));
  // Push buttons in a dialog are auto-default, so with the focus this one would take Return from
  // the confirm button.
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
