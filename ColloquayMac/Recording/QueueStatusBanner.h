#pragma once

#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>

class QDateTime;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tov {

class AppModel;
struct QueueStatus;

// One line about the transcription queue as a whole, from the model's queue status: paused
// (the reason, "打开设置", "继续转写"), else holding back until a retry time ("立即重试"),
// else a backlog of untranscribed audio; hidden, taking no space, when the queue is in
// order. It keeps no state and runs no timer: it changes only when the model publishes a
// new status. Main thread.
class QueueStatusBanner : public QWidget {
  Q_OBJECT
public:
  enum class Row { none, paused, retry, backlog };

  QueueStatusBanner(AppModel& model, std::function<void()> openSettings, QWidget* parent = nullptr);
  ~QueueStatusBanner() override;

  // First match: a pause reason, a retry time, a backlog that is not normal.
  [[nodiscard]] static Row row(const QueueStatus& status);
  // "转写积压约 N 分钟音频", N the whole minutes of `pendingSeconds`.
  [[nodiscard]] static QString backlogText(double pendingSeconds);
  // The clock time of `retryNotBefore` in the locale's time style, with seconds.
  [[nodiscard]] static QString retryTimeText(const QDateTime& retryNotBefore,
                                             const QLocale& locale = QLocale());

  [[nodiscard]] Row shownRow() const { return m_row; }
  [[nodiscard]] QString text() const;
  [[nodiscard]] QColor textColor() const;

private:
  void refresh();

  AppModel& m_model;
  std::function<void()> m_openSettings;
  Row m_row = Row::none;
  QLabel* m_symbol;
  QLabel* m_text;
  QPushButton* m_openSettingsButton;
  QPushButton* m_resumeButton;
  QPushButton* m_retryButton;
};

} // namespace tov
