#pragma once

#include "ColloquayMac/Model/LibraryKind.h"

#include <QWidget>

namespace tov {

class AppModel;

// The library page of one project and kind: people, todos, cards or vocabulary (each loads the
// project's library itself and starts with its own filters empty, except that the todo page
// keeps the status filter and search text of the todo page it replaces); a new project or
// kind is a new view. Keeps no state of its own.
class LibraryView : public QWidget {
  Q_OBJECT
public:
  // `replaced`: the view this one takes the place of, if any.
  LibraryView(AppModel& model, QString projectID, LibraryKind kind,
              const LibraryView* replaced = nullptr, QWidget* parent = nullptr);
  ~LibraryView() override;

  [[nodiscard]] const QString& projectID() const { return m_projectID; }
  [[nodiscard]] LibraryKind kind() const { return m_kind; }
  // The page shown.
  [[nodiscard]] QWidget* page() const { return m_page; }

private:
  QString m_projectID;
  LibraryKind m_kind;
  QWidget* m_page;
};

} // namespace tov
