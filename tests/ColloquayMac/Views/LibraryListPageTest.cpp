// What the people and card pages share as list-and-detail pages: reveal requests and a
// detail that follows the library, checked on both pages over a seeded home.

#include "ColloquayMac/Library/CardsPage.h"
#include "ColloquayMac/Library/PeoplePage.h"
#include "ColloquayMac/Library/TwoLineDelegate.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "ColloquayMac/Shell/SearchField.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"

#include <QLineEdit>
#include <QListView>
#include <QPointer>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

// One page kind: how to open it, its seeded item, and how the store renames or adds items.
struct PageCase {
  // Goes to SCOPED_TRACE, so a failure tells which page it came from.
  const char* name;
  LibraryKind kind;
  std::function<std::unique_ptr<LibraryListPage>(AppModel&, const QString&)> open;
  const char* detailName;  // the detail's objectName
  const char* titleField;  // the detail's field showing the item's name or title
  // Picks the first item of its kind, so the seeded library must hold at least one; front() on an
  // empty list is undefined.
  std::function<QString(const ProjectLibrary&)> seededID;
  std::function<void(AppDatabase&, const ProjectLibrary&, const QString& id, const QString& title)>
      rename;
  std::function<QString(AppDatabase&, const QString& projectID, const QString& title)> create;
};

// The table that lets each test body run unchanged on both pages. The differences in record type,
// object names and database calls stay inside the lambdas, which hold `now` by value because they
// outlive this function.
QList<PageCase> pageCases() {
  const auto now = [] { return QDateTime::currentDateTimeUtc(); };
  return {
      {"people", LibraryKind::people,
       [](AppModel& model, const QString& projectID) {
         return std::make_unique<PeoplePage>(model, projectID);
       },
       "personDetail", "nameField",
       [](const ProjectLibrary& library) { return library.people.front().id; },
       [now](AppDatabase& db, const ProjectLibrary& library, const QString& id,
             const QString& title) {
         // Each record is copied by the loop, since the library is const. The copy with the
         // matching ID is changed and written back whole, so its other fields keep their values.
         // An unknown ID writes nothing.
         for (PersonRecord person : library.people)
           if (person.id == id) {
             person.name = title;
             db.updatePerson(person, now());
           }
       },
       [now](AppDatabase& db, const QString& projectID, const QString& title) {
         return db.createPerson(projectID, title, {}, {}, {}, {}, now()).id;
       }},
      {"cards", LibraryKind::cards,
       [](AppModel& model, const QString& projectID) {
         return std::make_unique<CardsPage>(model, projectID);
       },
       "cardDetail", "titleField",
       [](const ProjectLibrary& library) { return library.cards.front().id; },
       [now](AppDatabase& db, const ProjectLibrary& library, const QString& id,
             const QString& title) {
         for (LearningCardRecord card : library.cards)
           if (card.id == id) {
             card.title = title;
             db.updateLearningCard(card, now());
           }
       },
       [now](AppDatabase& db, const QString& projectID, const QString& title) {
         return db
             .createLearningCard(projectID, LearningCardType::opinion, title, {}, {}, {}, {},
                                 std::nullopt, {}, now())
             .id;
       }},
  };
}

// Opens a page on the seeded project and reads it back through object names and list roles, so the
// tests need nothing specific to people or cards.
class LibraryListPageTest : public ModelOverLoopback {
protected:
  std::unique_ptr<LibraryListPage> openPage(const PageCase& c) {
    return showLibraryPage(c.open(model(), m_home.project.id));
  }
  // Null both when the page has no such detail and when it has one that is hidden. The search
  // covers the page's descendants, so a detail taken out of the page is no longer found.
  static QWidget* shownDetail(const LibraryListPage& page, const PageCase& c) {
    auto* detail = page.findChild<QWidget*>(QString::fromLatin1(c.detailName));
    return detail && detail->isVisible() ? detail : nullptr;
  }
  // The titled field wraps a line edit, and the text is read from that inner edit. Both must
  // exist, as neither lookup is checked.
  static QString shownTitle(const QWidget& detail, const PageCase& c) {
    return detail.findChild<LabeledTextField*>(QString::fromLatin1(c.titleField))
        ->findChild<QLineEdit*>()
        ->text();
  }
  // Looks through the rows of the list's own model, which the search narrows, so an item filtered
  // out counts as not listed.
  static bool listsItem(const LibraryListPage& page, const QString& id) {
    const QAbstractItemModel& rows = *page.list()->model();
    for (int row = 0; row < rows.rowCount(); ++row)
      if (rows.index(row, 0).data(TwoLineDelegate::idRole).toString() == id)
        return true;
    return false;
  }
  // With no current row the index is invalid, its data converts to an empty string, and the result
  // matches no item.
  static QString currentRowID(const LibraryListPage& page) {
    return page.list()->currentIndex().data(TwoLineDelegate::idRole).toString();
  }
};

// A reveal request for the page's kind and project clears the search and selects its item;
// requests for another kind or project stay waiting for their own page.
TEST_F(LibraryListPageTest, ARevealRequestOfItsOwnClearsTheSearchAndSelectsTheItem) {
  for (const PageCase& c : pageCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LibraryListPage> page = openPage(c);
    const QString id = c.seededID(*page->library());
    // A query that matches nothing empties the list, so the item can be selected later only if the
    // reveal clears the search first.
    page->setQuery(QStringLiteral("没有这一项"));
    ASSERT_EQ(page->list()->model()->rowCount(), 0);
    auto* search = page->findChild<QLineEdit*>(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);
    EXPECT_NE(qobject_cast<SearchField*>(search->parentWidget()), nullptr) << "the shared search field";

    const LibraryKind other = c.kind == LibraryKind::people ? LibraryKind::cards
                                                            : LibraryKind::people;
    // Each request differs from the page's own in one respect, the kind or the project, and
    // carries the same item ID. A page that compared IDs alone would wrongly take it.
    for (const LibraryFocus& elsewhere :
         {LibraryFocus{other, m_home.project.id, id},
          LibraryFocus{c.kind, QStringLiteral("another-project"), id}}) {
      model().setLibraryFocus(elsewhere);
      // The request is still in the model, left for the page it belongs to, and this page keeps
      // its query and has no selection.
      EXPECT_EQ(model().libraryFocus(), elsewhere);
      EXPECT_EQ(page->selectedID(), std::nullopt);
      EXPECT_EQ(search->text(), QStringLiteral("没有这一项"));
    }

    model().setLibraryFocus(LibraryFocus{c.kind, m_home.project.id, id});
    // The page takes its request within the setLibraryFocus call: the model's focus is empty again
    // with no waiting in between.
    EXPECT_EQ(model().libraryFocus(), std::nullopt);
    EXPECT_EQ(search->text(), QString());
    EXPECT_EQ(page->selectedID(), id);
    // The page's selected ID and the list's current row are separate state, so both are checked.
    EXPECT_EQ(currentRowID(*page), id);
    EXPECT_NE(shownDetail(*page, c), nullptr);
  }
}

// The search field is as tall as the new button beside it, top to top.
TEST_F(LibraryListPageTest, TheSearchFieldIsLevelWithTheNewButton) {
  for (const PageCase& c : pageCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LibraryListPage> page = openPage(c);
    expectLevel(namedChild<QWidget>(*page, "searchBox"), namedChild<QWidget>(*page, "newButton"));
  }
}

// The selected item's detail shows stored changes in the same widget; selecting another item
// brings a fresh detail and drops the old one.
TEST_F(LibraryListPageTest, TheDetailFollowsTheLibraryInPlaceAndIsMadeAnewForAnotherItem) {
  for (const PageCase& c : pageCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LibraryListPage> page = openPage(c);
    const QString id = c.seededID(*page->library());
    page->select(id);
    // A QPointer turns null if the widget is destroyed, so the polling below can test it before
    // reading the title.
    const QPointer<QWidget> first = shownDetail(*page, c);
    ASSERT_NE(first, nullptr);

    // The change goes straight to the database, past the page, which has to learn of it through
    // the library.
    c.rename(database(), *page->library(), id, QStringLiteral("改过的名字"));
    ASSERT_TRUE(eventually([&] {
      return first && shownTitle(*first, c) == QStringLiteral("改过的名字");
    }));
    // Same address as before: the detail was updated, not rebuilt, and the row is still current.
    EXPECT_EQ(shownDetail(*page, c), first.data());
    EXPECT_EQ(currentRowID(*page), id);

    const QString added = c.create(database(), m_home.project.id, QStringLiteral("另一项"));
    // The new item reaches the list some time after the database call, so the selection waits for
    // its row.
    ASSERT_TRUE(eventually([&] { return listsItem(*page, added); }));
    page->select(added);
    QWidget* second = shownDetail(*page, c);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(shownTitle(*second, c), QStringLiteral("另一项"));
    EXPECT_EQ(currentRowID(*page), added);
    // No event loop has run since the selection, so a deferred deletion is still pending. That the
    // old widget still exists also gives the pointer comparison above its meaning, as a null
    // pointer would differ from any detail.
    ASSERT_FALSE(first.isNull());  // deleted later
    // The old detail has left the page and is hidden at once, so a lookup by object name cannot
    // find it beside the new one.
    EXPECT_FALSE(page->isAncestorOf(first));
    EXPECT_FALSE(first->isVisible());
  }
}

} // namespace
} // namespace tov
