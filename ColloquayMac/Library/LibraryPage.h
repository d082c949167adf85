#pragma once

#include "ColloquayMac/Model/LibraryKind.h"
#include "TovStore/Values/ProjectLibrary.h"

#include <QString>
#include <QWidget>

#include <optional>

class QListView;
class QModelIndex;

namespace tov {

class AppModel;
class ProjectLibraryFollower;

// What the library pages share: they follow one project's library through its change
// stream (a failure shows "读取资料库失败" and keeps the last value) and take the model's
// reveal requests of their own kind and project. Main thread.
class LibraryPage : public QWidget {
  Q_OBJECT
public:
  ~LibraryPage() override;

  [[nodiscard]] const std::optional<ProjectLibrary>& library() const { return m_library; }

Q_SIGNALS:
  // After each library value has been shown.
  void libraryDelivered();

protected:
  LibraryPage(AppModel& model, QString projectID, LibraryKind kind, QWidget* parent);

  // Takes a waiting reveal request, then follows the library; the subclass calls it last in
  // its constructor.
  void startLoading();
  // The item a reveal request for this page names, clearing the request; none when there
  // is none or it is another page's.
  [[nodiscard]] std::optional<QString> takeLibraryFocus();
  // Makes `index` the list's current row (none: no row) without telling the page again.
  static void showCurrent(QListView& list, const QModelIndex& index);

  // A new library value is in m_library.
  virtual void libraryChanged() = 0;
  // The model's reveal request may be this page's.
  virtual void applyLibraryFocus() = 0;

  AppModel& m_model;
  const QString m_projectID;
  std::optional<ProjectLibrary> m_library;

private:
  LibraryKind m_kind;
  ProjectLibraryFollower* m_follower;
};

} // namespace tov
