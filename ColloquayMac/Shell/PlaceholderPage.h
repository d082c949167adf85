#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tov {

// Stands in the main window for a page whose view is not part of the application yet: the
// page's title and one line on what it will show, on the page background.
class PlaceholderPage : public QWidget {
  Q_OBJECT
public:
  PlaceholderPage(const QString& title, const QString& caption, QWidget* parent = nullptr);
  [[nodiscard]] QString title() const;
  void setTitle(const QString& title);

private:
  QLabel* m_title;
};

} // namespace tov
