#pragma once

#include <QMainWindow>
#include <QString>

class QStackedWidget;

namespace tov {

class BusyPage;
class StartupError;

// The application's one main window ("main"). Until start-up has finished it shows a
// progress indicator; then the content, or the start-up error page ("无法启动") when the
// environment could not be built: its explanation, what the library said below it, and a
// retry button for an error that can be tried again, which brings the progress indicator
// back. The content is left only for the error page, when the store turns out damaged while
// the application runs (titled so, and telling of a recording that runs). It cannot be made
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
  // Shows the error page in place of the starting page or the content (which stays, hidden):
  // the error's description and detail verbatim under "无法启动".
  void showStartupError(const StartupError& error);
  // The store turned out damaged while the application runs: the same page in place of the
  // content, under "数据库已损坏", with `notice` below it (taken over; none: nothing).
  void showStoreDamaged(const StartupError& error, QWidget* notice);
  // Back to the progress indicator from the error page, for a start tried again.
  void showStarting();
  [[nodiscard]] QWidget* content() const { return m_content; }

  [[nodiscard]] static QString displayName();

Q_SIGNALS:
  // The window comes on screen (every time); the start-up runs on it.
  void shown();
  // The user closed the window.
  void closed();
  // The error page's retry button was pressed.
  void retryRequested();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void showErrorPage(const StartupError& error, const QString& title, QWidget* notice);

  State m_state = State::starting;
  QStackedWidget* m_pages;
  BusyPage* m_starting;  // in m_pages
  QWidget* m_content = nullptr;
  QWidget* m_errorPage = nullptr;  // in m_pages while shown
};

} // namespace tov
