#pragma once

#include <QMainWindow>
#include <QString>

class QStackedWidget;

namespace tov {

class BusyPage;

// The application's one main window ("main"). Until start-up has finished it shows a
// progress indicator; then the content, or the start-up error page ("无法启动") when the
// environment could not be built. Neither of the last two is ever left. It cannot be made
// smaller than 860 × 540, or than the room of a screen smaller than that, and opens at
// 1120 × 740 where its screen has the room. Main thread.
class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  enum class State { starting, running, failed };
  static constexpr int minimumWidth = 860;
  static constexpr int minimumHeight = 540;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  [[nodiscard]] State state() const { return m_state; }
  // What the start-up waits for now, said under the progress indicator while starting.
  void showStartingStep(const QString& waitingFor);
  // Takes ownership of `content`.
  void showContent(QWidget* content);
  // `description` shown verbatim under "无法启动".
  void showStartupError(const QString& description);
  [[nodiscard]] QWidget* content() const { return m_content; }

  [[nodiscard]] static QString displayName();

Q_SIGNALS:
  // The window comes on screen (every time); the start-up runs on it.
  void shown();
  // The user closed the window.
  void closed();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  State m_state = State::starting;
  QStackedWidget* m_pages;
  BusyPage* m_starting;  // in m_pages
  QWidget* m_content = nullptr;
};

} // namespace tov
