#pragma once

#include "ColloquayMac/Library/LibraryPage.h"
#include "ColloquayMac/Shell/Icons.h"

#include <QString>

#include <functional>
#include <optional>

class QAbstractItemModel;
class QLineEdit;
class QListView;
class QModelIndex;
class QStackedWidget;

namespace tov {

// A library page of a searchable list beside the selected item's detail: a search field and
// a "new" button above the list, a divider, then the detail of the selected item, or a
// placeholder while none (or none still in the library) is selected. The detail is updated
// in place while the same item stays selected and made anew for another. A reveal request
// clears the search and selects its item. Main thread.
class LibraryListPage : public LibraryPage {
  Q_OBJECT
public:
  ~LibraryListPage() override;

  [[nodiscard]] const std::optional<QString>& selectedID() const { return m_selectedID; }
  [[nodiscard]] QListView* list() const { return m_list; }

  void setQuery(const QString& query);
  void select(const std::optional<QString>& itemID);

protected:
  // What sets one page's list and detail apart.
  struct Look {
    int listWidth = 0;
    QString listName;  // the list's objectName
    QString searchPrompt;
    QString newTitle;
    Icons::Symbol symbol;
    QString placeholderTitle;
    // Whether an empty list shows the symbol over it (its title is the page's to set).
    bool emptyState = false;
  };

  LibraryListPage(AppModel& model, QString projectID, LibraryKind kind, const Look& look,
                  QWidget* parent);

  // Lists `rows`, whose selectable rows answer TwoLineDelegate::idRole; the subclass calls it
  // once in its constructor, before startLoading().
  void showRows(QAbstractItemModel& rows);
  // Brings the rows to the library and query: `replace` sets them while the selection
  // does not follow a row that leaves; the selected item's row, if listed, is current after.
  void replaceRows(const std::function<void()>& replace);
  // Brings the detail pane to the selection and the library.
  void refreshDetail();

  [[nodiscard]] const QString& query() const { return m_query; }
  [[nodiscard]] QWidget* shownDetail() const { return m_detail; }
  // The overlay of an empty list (Look::emptyState); none otherwise.
  [[nodiscard]] QWidget* emptyState() const { return m_emptyState; }

  // The list's row of `itemID`; invalid while it is not listed.
  [[nodiscard]] virtual QModelIndex indexOf(const QString& itemID) const = 0;
  // Rebuilds the rows from the library and query (through replaceRows()).
  virtual void refreshList() = 0;
  // A new detail for the library's item `itemID`; none when the library has no such item.
  [[nodiscard]] virtual QWidget* makeDetail(const QString& itemID) = 0;
  // Shows the library's value of `itemID` in `detail`, which was made for it; false when
  // the library no longer has the item.
  [[nodiscard]] virtual bool updateDetail(QWidget& detail, const QString& itemID) = 0;
  // Creates an item and selects it (the "new" button).
  virtual void createItem() = 0;

private:
  void libraryChanged() override;
  void applyLibraryFocus() override;
  void showSelection();

  QString m_query;
  std::optional<QString> m_selectedID;
  // The item m_detail was made for.
  QString m_detailID;

  QLineEdit* m_search;
  QListView* m_list;
  QWidget* m_emptyState = nullptr;
  QStackedWidget* m_pane;
  QWidget* m_placeholder;
  QWidget* m_detail = nullptr;
};

} // namespace tov
