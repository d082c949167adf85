#pragma once

#include "ColloquayMac/Library/LibraryListPage.h"
#include "ColloquayMac/Model/KeyedListModel.h"
#include "TovStore/Values/ProjectLibrary.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QModelIndex;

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
class CardsPage : public LibraryListPage {
  Q_OBJECT
public:
  CardsPage(AppModel& model, QString projectID, QWidget* parent = nullptr);
  ~CardsPage() override;

  // The form of the selected card; none while no card is selected.
  [[nodiscard]] CardDetail* detail() const;

private:
  [[nodiscard]] QModelIndex indexOf(const QString& itemID) const override;
  void refreshList() override;
  [[nodiscard]] QWidget* makeDetail(const QString& itemID) override;
  [[nodiscard]] bool updateDetail(QWidget& detail, const QString& itemID) override;
  void createItem() override;
  [[nodiscard]] std::optional<LearningCardRecord> card(const QString& cardID) const;

  KeyedListModel<CardListRow>* m_rows;
  QLabel* m_emptyTitle;
};

} // namespace tov
