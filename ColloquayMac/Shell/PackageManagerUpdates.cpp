/*
 * Answers update checks without fetching anything: a user's check opens a notice, a background
 * check only writes to the log. Both ask the delegate first, and a refusal ends the check with a
 * log line.
 */
#include "ColloquayMac/Shell/PackageManagerUpdates.h"

#include "ColloquayMac/AppLog.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "TovCore/Support/Localized.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>

namespace tov {

QString PackageManagerUpdates::noticeTitle() {
  return localized("检查更新");
}

QString PackageManagerUpdates::noticeText() {
  return localized("Colloquay 的更新由系统的软件包管理器提供，请用它检查和安装新版本。");
}

void PackageManagerUpdates::checkForUpdates() {
  // A value here is a refusal; without a delegate there is none and the check goes ahead.
  if (const auto refusal = m_delegate ? m_delegate->allowsCheck(CheckKind::userInitiated)
                                      : std::nullopt) {
    qCInfo(appLog) << "update check refused:" << refusal->message;
    return;
  }
  auto* notice = new QMessageBox(QMessageBox::Information, noticeTitle(), QString(),
                                 QMessageBox::Ok, QApplication::activeWindow());
  setAlertText(*notice, noticeText());
  notice->setObjectName(QStringLiteral("packageManagerNotice"));
  notice->button(QMessageBox::Ok)->setText(localized("好"));
  // open() returns while the notice is still showing, so it lives on the heap and deletes itself
  // when closed.
  notice->setAttribute(Qt::WA_DeleteOnClose);
  notice->open();
}

void PackageManagerUpdates::checkForUpdatesInBackground() {
  if (const auto refusal = m_delegate ? m_delegate->allowsCheck(CheckKind::scheduledBackground)
                                      : std::nullopt) {
    qCInfo(appLog) << "background update check refused:" << refusal->message;
    return;
  }
  qCInfo(appLog) << "background update check: updates come from the package manager";
}

} // namespace tov
