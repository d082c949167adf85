#include "ColloquayMac/Shell/FileChoice.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>

namespace tov {

QCoro::Task<QList<QUrl>> chooseFiles(QPointer<QFileDialog> panel) {
  if (!panel)
    co_return {};
  panel->setWindowModality(Qt::WindowModal);
  panel->open();
  const int result = co_await qCoro(panel.data(), &QDialog::finished);
  if (!panel)
    co_return {};
  const QList<QUrl> files = result == QDialog::Accepted ? panel->selectedUrls() : QList<QUrl>();
  panel->deleteLater();
  co_return files;
}

QCoro::Task<std::optional<QString>> chooseOnePath(QPointer<QFileDialog> panel) {
  const QList<QUrl> files = co_await chooseFiles(std::move(panel));
  if (files.isEmpty())
    co_return std::nullopt;
  co_return files.first().toLocalFile();
}

} // namespace tov
