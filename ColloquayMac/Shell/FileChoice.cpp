#include "ColloquayMac/Shell/FileChoice.h"

#include "TovCore/Support/Completion.h"

#include <QFileDialog>

#include <memory>

namespace tov {

QCoro::Task<QList<QUrl>> chooseFiles(QPointer<QFileDialog> panel) {
  if (!panel)
    co_return {};
  // Settled by the panel's answer, or as a cancel when the panel is deleted without one (its
  // window went). The resumption is queued on a context owned by this coroutine, so the
  // caller never goes on inside the panel's destruction, nor once this coroutine is gone.
  const auto answer = std::make_shared<detail::Completion<int>>();
  QObject::connect(panel.data(), &QDialog::finished,
                   [answer](int result) { (void)answer->succeed(result); });
  QObject::connect(panel.data(), &QObject::destroyed,
                   [answer] { (void)answer->succeed(QDialog::Rejected); });
  panel->setWindowModality(Qt::WindowModal);
  panel->open();
  const int result = co_await *answer;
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
