#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tov {

class BusyIndicator;

// A whole page or window that waits for something of unknown length: a large turning
// indicator, and under it what it waits for and, in smaller secondary text, what comes
// next. Main thread.
class BusyPage : public QWidget {
  Q_OBJECT
public:
  explicit BusyPage(QWidget* parent = nullptr);
  ~BusyPage() override;

  // `waitingFor` in the body text, `next` under it; an empty text leaves its line out.
  void setTexts(const QString& waitingFor, const QString& next = {});
  [[nodiscard]] QString waitingFor() const;
  [[nodiscard]] QString next() const;

private:
  BusyIndicator* m_indicator;
  QLabel* m_waitingFor;
  QLabel* m_next;
};

} // namespace tov
