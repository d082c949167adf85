#include "ColloquayMac/Shell/FileChoice.h"

#include "TovCore/Support/OnceResult.h"

#include <QEvent>
#include <QFileDialog>

#include <memory>

namespace tov {

namespace {

// Cancels `panel` once the window it is shown over is hidden or closed: a window that only
// hides (the main window, which closing hides) would otherwise leave its panel waiting. A
// hide the window system makes on its own (minimising) keeps the panel. Lives as the panel's
// child, so the watch ends with it.
class OwnerWindowWatch : public QObject {
public:
  OwnerWindowWatch(QFileDialog& panel, QWidget& owner) : QObject(&panel), m_panel(&panel) {
    owner.installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Rejected even when the toolkit has hidden the panel with its window already: that hide
    // gives no answer. Queued, so that a window closing for good is deleted first and the
    // caller goes on after that deletion, as when the window is deleted at once.
    if (event->type() == QEvent::Hide && !event->spontaneous() && m_panel)
      QMetaObject::invokeMethod(m_panel, &QDialog::reject, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
  }

private:
  QPointer<QFileDialog> m_panel;
};

} // namespace

QCoro::Task<QList<QUrl>> chooseFiles(QPointer<QFileDialog> panel) {
  if (!panel)
    co_return {};
  // Settled by the panel's answer, or as a cancel when the panel is deleted without one (its
  // window went). The caller goes on through a queued call, so never inside the panel's
  // destruction, nor once this coroutine is gone.
  const OnceResult<int> answer;
  answer.settleOn(panel.data(), &QDialog::finished);
  answer.settleOn(panel.data(), &QObject::destroyed, QDialog::Rejected);
  if (QWidget* owner = panel->parentWidget())
    new OwnerWindowWatch(*panel, *owner->window());
  panel->setWindowModality(Qt::WindowModal);
  panel->open();
  const int result = co_await answer;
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
