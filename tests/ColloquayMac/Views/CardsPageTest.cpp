// The learning-card page over a seeded home: a new card, its form, and its deletion.

#include "ColloquayMac/Library/CardDetail.h"
#include "ColloquayMac/Library/CardsPage.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace tov::test;

// Drives the learning-card page through its own widgets and checks the result in three places: the
// rows of the list, the open form and the record in the fixture's database. A test opens the page
// on the seeded project, gets a form by selecting a card or making one, then types, clicks or
// presses Return in it. A save is in the database as soon as the click returns, so the stored
// record is compared directly. The list, and changes written straight to the database, reach the
// page later, so those checks wait with eventually.
class CardsPageTest : public ModelOverLoopback {
protected:
  // The caller owns the page, so it is destroyed at the end of the test body, before the fixture
  // whose model it uses.
  std::unique_ptr<CardsPage> openPage() {
    return showLibraryPage(std::make_unique<CardsPage>(model(), m_home.project.id));
  }
  // Reads the list top to bottom, group headings included: one card of one type gives two rows,
  // its type's name and then its title.
  static QStringList listed(const CardsPage& page) {
    QStringList rows;
    const QAbstractItemModel* rowsModel = page.list()->model();
    for (int i = 0; i < rowsModel->rowCount(); ++i)
      rows << rowsModel->index(i, 0).data().toString();
    return rows;
  }
  // The name is that of the labelled field, not of the line edit inside it; it must exist under
  // the parent, as the result is used unchecked.
  static QLineEdit* line(const QWidget& parent, const char* name) {
    return parent.findChild<LabeledTextField*>(QString::fromLatin1(name))->findChild<QLineEdit*>();
  }
  // Fetches the project's library anew on each call, so it shows what was saved rather than what
  // the page holds. An id that is not found gives a default record with an empty id, which is how
  // the deletion is checked.
  LearningCardRecord stored(const QString& id) {
    for (const LearningCardRecord& card : database().fetchProjectLibrary(m_home.project.id).cards)
      if (card.id == id)
        return card;
    return {};
  }
};

TEST_F(CardsPageTest, ANewCardIsEditedSavedAndDeleted) {
  loadMeetings();
  std::unique_ptr<CardsPage> page = openPage();
  EXPECT_EQ(listed(*page), (QStringList{QStringLiteral("案例"), QStringLiteral("先联调再排期")}));
  page->findChild<QPushButton*>(QStringLiteral("newButton"))->click();
  // Two rows become four because the new card brings a heading of its own type with it.
  ASSERT_TRUE(eventually([&] { return listed(*page).size() == 4; }));
  EXPECT_EQ(listed(*page), (QStringList{QStringLiteral("概念"), QStringLiteral("新学习卡"),
                                        QStringLiteral("案例"), QStringLiteral("先联调再排期")}));
  CardDetail* detail = page->detail();
  ASSERT_NE(detail, nullptr);
  // Copied now, because the form is gone by the time the deletion is checked.
  const QString id = detail->card().id;
  // Row 0 is the heading 概念, so the new card is at row 1.
  EXPECT_EQ(page->list()->currentIndex().row(), 1);

  QPushButton* save = detail->findChild<QPushButton*>(QStringLiteral("saveButton"));
  EXPECT_FALSE(save->isEnabled());
  // Mixed separators, stray spaces and a trailing 、 must give exactly two tags, 复盘 and 排期; after
  // the save the field shows them joined by ，.
  typeText(*(line(*detail, "tagField")), QStringLiteral(" 复盘 , 排期、"));
  auto* type = detail->findChild<QComboBox*>(QStringLiteral("cardType"));
  type->setCurrentIndex(type->findText(QStringLiteral("观点")));
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
  // itself.
  Q_EMIT type->activated(type->currentIndex());
  auto* holder = detail->findChild<LabeledTextField*>(QStringLiteral("holderField"));
  ASSERT_TRUE(holder->isVisibleTo(detail));
  typeText(*(holder->findChild<QLineEdit*>()), QStringLiteral("老王"));
  ASSERT_TRUE(save->isEnabled());
  save->click();
  EXPECT_EQ(stored(id).tags, (QStringList{QStringLiteral("复盘"), QStringLiteral("排期")}));
  EXPECT_EQ(stored(id).holder, QStringLiteral("老王"));
  EXPECT_EQ(stored(id).type, LearningCardType::opinion);
  EXPECT_EQ(line(*detail, "tagField")->text(), QStringLiteral("复盘，排期"));
  // The card's heading in the list changes with its type.
  ASSERT_TRUE(eventually([&] { return listed(*page).contains(QStringLiteral("观点")); }));
  EXPECT_FALSE(save->isEnabled());
  saveShot(*page, QStringLiteral("cards-page"));

  detail->findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
  // The click returns with the question still open, so the test can find it and answer it.
  auto* confirm = detail->findChild<QMessageBox*>(QStringLiteral("deleteCardConfirmation"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->text(), QStringLiteral("删除这张学习卡？"));
  confirm->findChild<QPushButton*>(QStringLiteral("confirmDelete"))->click();
  EXPECT_EQ(model().errorMessage(), std::nullopt);
  EXPECT_EQ(stored(id).id, QString());
  ASSERT_TRUE(eventually([&] { return page->detail() == nullptr; }));
  const QWidget* placeholder = page->findChild<QWidget*>(QStringLiteral("detailPlaceholder"));
  EXPECT_TRUE(placeholder->isVisible());
  EXPECT_EQ(placeholder->findChild<QLabel*>(QStringLiteral("placeholderTitle"))->text(),
            QStringLiteral("选择一张学习卡"));
  EXPECT_EQ(listed(*page), (QStringList{QStringLiteral("案例"), QStringLiteral("先联调再排期")}));
}

// A blank title is refused; the search hides rows and names its empty state.
TEST_F(CardsPageTest, ABlankTitleIsRefusedAndAnEmptySearchSaysSo) {
  std::unique_ptr<CardsPage> page = openPage();
  page->select(page->library()->cards.front().id);
  CardDetail* detail = page->detail();
  // Emptied first, so that the three spaces typed next are the whole title.
  line(*detail, "titleField")->clear();
  typeText(*(line(*detail, "titleField")), QStringLiteral("   "));
  detail->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
  EXPECT_EQ(model().errorMessage(), QStringLiteral("保存失败：标题不能为空"));
  EXPECT_EQ(stored(detail->card().id).title, QStringLiteral("先联调再排期"));

  page->setQuery(QStringLiteral("不存在"));
  const QWidget* empty = page->findChild<QWidget*>(QStringLiteral("emptyState"));
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("placeholderTitle"))->text(),
            QStringLiteral("没有匹配的学习卡"));
  page->setQuery(QStringLiteral("排期"));  // a tag
  EXPECT_FALSE(empty->isVisible());
  // The search that matched nothing hid the card's row but did not close its form.
  EXPECT_NE(page->detail(), nullptr);
}

// A change of the open card made elsewhere while it has edits keeps the edits: "保存" stays
// on and stores what was typed.
TEST_F(CardsPageTest, AnUpdateOfTheOpenCardKeepsItsEdits) {
  std::unique_ptr<CardsPage> page = openPage();
  const QString id = page->library()->cards.front().id;
  page->select(id);
  CardDetail* detail = page->detail();
  ASSERT_NE(detail, nullptr);
  QLineEdit* title = line(*detail, "titleField");
  title->selectAll();
  typeText(*title, QStringLiteral("先排期再联调"));

  // Starts from the stored record, so this write still carries the old title; only the summary
  // differs.
  LearningCardRecord elsewhere = stored(id);
  elsewhere.summary = QStringLiteral("别处改过的摘要");
  (void)database().updateLearningCard(elsewhere, now());
  // Without this wait the checks below could pass before the outside change had reached the form.
  ASSERT_TRUE(eventually([&] { return detail->card().summary == elsewhere.summary; }));
  QPushButton* save = detail->findChild<QPushButton*>(QStringLiteral("saveButton"));
  ASSERT_TRUE(save->isEnabled());
  EXPECT_EQ(title->text(), QStringLiteral("先排期再联调"));
  save->click();
  EXPECT_EQ(stored(id).title, QStringLiteral("先排期再联调"));
}

// Return in a field of the card saves it, as "保存" does.
TEST_F(CardsPageTest, ReturnSavesTheCard) {
  std::unique_ptr<CardsPage> page = openPage();
  const QString id = page->library()->cards.front().id;
  page->select(id);
  CardDetail* detail = page->detail();
  ASSERT_NE(detail, nullptr);
  // A widget gets the keyboard focus only in an active window, so the window is activated before
  // setFocus.
  page->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  QLineEdit* reusable = line(*detail, "reusableLineField");
  reusable->setFocus();
  reusable->selectAll();
  typeText(*reusable, QStringLiteral("先对齐接口"));
  QTest::keyClick(reusable, Qt::Key_Return);
  EXPECT_EQ(stored(id).reusableLine, QStringLiteral("先对齐接口"));
  EXPECT_FALSE(detail->findChild<QPushButton*>(QStringLiteral("saveButton"))->isEnabled());
}

} // namespace
} // namespace tov
