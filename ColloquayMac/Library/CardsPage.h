#pragma once

#include "ColloquayMac/Library/LibraryPage.h"
#include "ColloquayMac/Model/KeyedListModel.h"
#include "TovStore/Values/ProjectLibrary.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace tov {

class AppModel;
class CardDetail;

// One row of the card list: a type's section header, or a card under it.
struct CardListRow {
  QString id;  // the card's, or "section:" and the type's stored text
  std::optional<LearningCardType> section;
  LearningCardRecord card;

  friend bool operator==(const CardListRow&, const CardListRow&) = default;
};

// The learning cards of one project's library: a searchable list by type beside the
// selected card's form; creates cards. Reads the library through its change stream; writes
// synchronously on the main thread.
class CardsPage : public LibraryPage {
  Q_OBJECT
public:
  CardsPage(AppModel& model, QString projectID, QWidget* parent = nullptr);
  ~CardsPage() override;

  [[nodiscard]] const std::optional<QString>& selectedID() const { return m_selectedID; }
  [[nodiscard]] CardDetail* detail() const { return m_detail; }
  [[nodiscard]] QListView* list() const { return m_list; }

  void setQuery(const QString& query);
  void select(const std::optional<QString>& cardID);
  void createCard();

private:
  void libraryChanged() override;
  void applyLibraryFocus() override;
  void refreshList();
  void refreshDetail();

  QString m_query;
  std::optional<QString> m_selectedID;

  KeyedListModel<CardListRow>* m_rows;
  QLineEdit* m_search;
  QListView* m_list;
  QWidget* m_emptyState;
  QLabel* m_emptyTitle;
  QStackedWidget* m_pane;
  QWidget* m_placeholder;
  CardDetail* m_detail = nullptr;
};

} // namespace tov
