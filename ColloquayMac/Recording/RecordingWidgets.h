#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QObject;
class QWidget;

namespace tov {
class EngineEnvironment;
}

// Small pieces the new-recording form and the live recording view share.
namespace tov::RecordingWidgets {

// A wrapping caption in the secondary text colour.
[[nodiscard]] QLabel* makeCaption(const QString& text);
// A running indicator with its caption, for a start or stop in progress.
[[nodiscard]] QWidget* makeBusyIndicator(const QString& text);
// The "建议佩戴耳机" line: the headphones symbol and `text` in orange, top-aligned.
[[nodiscard]] QWidget* makeHeadphonesHint(const QString& text, bool caption);

// One view's questions whether what a configuration records stays untranscribed (the
// on-device service in a language its engine has no model for). Answers may come after a
// later question's: only the answer to the newest question reaches its `apply`, on this
// thread, and only while `receiver` is there. Main thread.
class UntranscribedCheck {
public:
  explicit UntranscribedCheck(QObject* receiver) : m_receiver(receiver) {}

  void ask(const EngineEnvironment& environment, const QString& configID, std::function<void(bool)> apply);
  // The answers to the questions asked so far go nowhere.
  void drop() { ++*m_asked; }

private:
  QPointer<QObject> m_receiver;
  // The newest question; shared with the questions on their way, which may outlive this.
  std::shared_ptr<std::uint64_t> m_asked = std::make_shared<std::uint64_t>(0);
};

} // namespace tov::RecordingWidgets
