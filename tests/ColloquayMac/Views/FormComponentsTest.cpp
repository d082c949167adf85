/*
 * Builds the small widgets that forms are made of and checks them by their geometry, texts and
 * signals. The tests that measure positions put the widget in a column layout, size and show the
 * window, and then let the event loop run, because the coordinates they read are settled only once
 * the layout has been applied. Signal spies tell a user's edits from text set by code. Several
 * tests also pass their window to saveShot under a name, but no result here depends on that
 * picture.
 */
#include "ColloquayMac/Shell/AliasField.h"
#include "ColloquayMac/Shell/AliasHint.h"
#include "ColloquayMac/Shell/AliasTags.h"
#include "ColloquayMac/Shell/LabeledField.h"
#include "ColloquayMac/Shell/LabeledTextField.h"
#include "ColloquayMac/Shell/SearchField.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tov {
namespace {

// Collects the labels by object name, at any depth below the tags widget. Siblings come back in
// child order, which is what lets the callers compare the result with the alias list as an ordered
// list.
QStringList tagTexts(const AliasTags& tags) {
  QStringList texts;
  for (const QLabel* tag : tags.findChildren<QLabel*>(QStringLiteral("aliasTag")))
    texts << tag->text();
  return texts;
}

// The search field's clear button is the bundled symbol and shows only while the field
// holds text; a click empties the field and says so; a text shown quietly still shows it.
TEST(SearchField, showsItsClearButtonOnlyWhileItHoldsText) {
  SearchField field(QStringLiteral("搜索"));
  field.resize(240, 40);
  field.show();
  QLineEdit& edit = *field.lineEdit();
  QToolButton& clear = *field.clearButton();
  EXPECT_EQ(edit.placeholderText(), QStringLiteral("搜索"));
  // Qt's built-in clear button has to stay off, or the edit would offer a second one beside the
  // field's own.
  EXPECT_FALSE(edit.isClearButtonEnabled());
  EXPECT_FALSE(clear.icon().isNull());
  // isVisibleTo asks whether the button would show along with the field, so the answer does not
  // depend on the window being on screen.
  EXPECT_FALSE(clear.isVisibleTo(&field));

  // A single space already counts as text: the button follows the raw content, not a trimmed one.
  QTest::keyClicks(&edit, QStringLiteral(" "));
  EXPECT_TRUE(clear.isVisibleTo(&field));
  QSignalSpy cleared(&field, &SearchField::cleared);
  QTest::mouseClick(&clear, Qt::LeftButton);
  EXPECT_EQ(edit.text(), QString());
  EXPECT_EQ(cleared.size(), 1);
  EXPECT_FALSE(clear.isVisibleTo(&field));

  // The spy watches the inner edit itself. A quiet change must not emit textChanged, yet the clear
  // button still has to appear, so its visibility cannot hang on that signal alone.
  QSignalSpy changes(&edit, &QLineEdit::textChanged);
  field.showTextQuietly(QStringLiteral("周会"));
  EXPECT_EQ(edit.text(), QStringLiteral("周会"));
  EXPECT_TRUE(changes.isEmpty());
  EXPECT_TRUE(clear.isVisibleTo(&field));
}

// Titles of one form line up: a long title wraps inside the 64-pixel column and the content
// still starts 8 pixels beside it.
TEST(LabeledField, keepsTheTitleColumnAtItsWidthWhateverTheTitle) {
  QWidget form;
  auto* column = new QVBoxLayout(&form);
  auto* shortRow = new LabeledField(QStringLiteral("名"), new QLineEdit, &form);
  auto* longRow = new LabeledField(QStringLiteral("一个特别特别长的字段标题"), new QLineEdit, &form);
  column->addWidget(shortRow);
  column->addWidget(longRow);
  form.resize(400, 200);
  form.show();
  QApplication::processEvents();

  for (const LabeledField* row : {shortRow, longRow}) {
    EXPECT_EQ(row->titleLabel()->width(), LabeledField::titleWidth);
    // Both positions are in the row's own coordinates, so the content is expected at x = 64 + 8 =
    // 72 in the short row and the long one alike.
    EXPECT_EQ(row->content()->x(), LabeledField::titleWidth + LabeledField::spacing);
  }
  EXPECT_TRUE(longRow->titleLabel()->alignment().testFlag(Qt::AlignRight));
  // The title's first line sits level with the field's line of text, even in a taller form.
  for (const LabeledField* row : {shortRow, longRow}) {
    const QLabel* title = row->titleLabel();
    // Measures the middle of the first line from the font height. Half the label's height would be
    // wrong for the long title, which wraps onto several lines.
    const int titleMiddle = title->y() + title->contentsMargins().top() +
                            title->fontMetrics().height() / 2;
    const int fieldMiddle = row->content()->y() + row->content()->height() / 2;
    EXPECT_NEAR(titleMiddle, fieldMiddle, 2);
  }
  tov::test::saveShot(form, QStringLiteral("form-labeled-fields"));
}

// A title's line sits level with the content's line of text (its middle within a pixel)
// whatever the content: a field, a drop-down (the forms' project and service pickers), a name
// beside its button, a text box.
TEST(LabeledField, titleSitsLevelWithTheLineOfTextBesideIt) {
  // Each case pairs a factory with a way to find the text line, because every kind of content
  // places its text differently. The factory runs once per case, so each form gets a fresh widget.
  struct Case {
    const char* name;
    std::function<QWidget*()> make;
    // The middle of the content's first line of text, in the content's coordinates.
    std::function<int(const QWidget&)> lineMiddle;
  };
  const Case cases[] = {
      {"field", [] { return new QLineEdit(QStringLiteral("产品评审")); },
       [](const QWidget& content) {
         // A line edit answers this query with its cursor rectangle in widget coordinates, and the
         // cursor stands on the text line.
         return content.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().y();
       }},
      {"drop-down",
       [] {
         auto* picker = new QComboBox;
         picker->addItem(QStringLiteral("产品评审"));
         return picker;
       },
       // The box draws its current item's text in the middle of its height.
       [](const QWidget& content) { return content.rect().center().y(); }},
      {"name and button",
       [] {
         auto* line = new QWidget;
         auto* row = new QHBoxLayout(line);
         // Without this the style's default margins would push the name down and add to the height
         // of the content.
         row->setContentsMargins(0, 0, 0, 0);
         row->addWidget(new QLabel(QStringLiteral("转写一号")));
         row->addWidget(new QPushButton(QStringLiteral("更改…")));
         return line;
       },
       [](const QWidget& content) {
         const auto* name = content.findChild<QLabel*>();
         // The label is a child of the content, so its centre is mapped up into the content's
         // coordinates.
         return name->mapTo(&content, name->rect().center()).y();
       }},
      {"text box", [] { return new QTextEdit(QStringLiteral("第一行\n第二行")); },
       [](const QWidget& content) {
         const auto& edit = static_cast<const QTextEdit&>(content);
         // A new cursor on the document stands at position 0, so this is the first of the two
         // lines. The rectangle is in viewport coordinates, and the mapping below adds the frame
         // around the viewport.
         const QRect first = edit.cursorRect(QTextCursor(edit.document()));
         return edit.viewport()->mapTo(&edit, first.center()).y();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget form;
    auto* column = new QVBoxLayout(&form);
    auto* row = new LabeledField(QStringLiteral("项目"), c.make(), &form);
    column->addWidget(row);
    // The stretch takes the spare height of the 300-pixel form, so the row is not pulled taller
    // than it asks to be.
    column->addStretch();
    form.resize(400, 300);
    form.show();
    QApplication::processEvents();
    const QLabel* title = row->titleLabel();
    const int titleMiddle =
        title->y() + title->contentsRect().top() + title->fontMetrics().height() / 2;
    const int contentMiddle = row->content()->y() + c.lineMiddle(*row->content());
    EXPECT_NEAR(titleMiddle, contentMiddle, 1);
  }
}

// The fields are never shown: prompt and accessible name must be in place from construction. A
// missing prompt reads back as an empty placeholder.
TEST(LabeledTextField, showsThePromptOnlyWhenGivenAndNamesTheFieldByTheTitle) {
  const LabeledTextField plain(QStringLiteral("备注"), std::nullopt,
                               LabeledTextField::Axis::horizontal);
  const LabeledTextField prompted(QStringLiteral("职位"), QStringLiteral("如：产品经理"),
                                  LabeledTextField::Axis::vertical);
  EXPECT_EQ(plain.placeholderText(), QString());
  EXPECT_EQ(prompted.placeholderText(), QStringLiteral("如：产品经理"));
  EXPECT_EQ(plain.content()->accessibleName(), QStringLiteral("备注"));
  EXPECT_EQ(prompted.content()->accessibleName(), QStringLiteral("职位"));
}

// Typing reaches the owner; a text the owner sets does not come back to it as an edit.
TEST(LabeledTextField, reportsUserEditsButNotTextSetByTheOwner) {
  for (const auto axis : {LabeledTextField::Axis::horizontal, LabeledTextField::Axis::vertical}) {
    SCOPED_TRACE(axis == LabeledTextField::Axis::horizontal ? "one line" : "growing");
    LabeledTextField field(QStringLiteral("名称"), std::nullopt, axis);
    QSignalSpy edits(&field, &LabeledTextField::textEdited);
    field.setText(QStringLiteral("旧名"));
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_EQ(field.text(), QStringLiteral("旧名"));

    field.show();
    field.content()->setFocus();
    // The caret may stand at the start after setText, depending on the editor behind the axis.
    // Without End the typed letter could land in front and give "x旧名".
    QTest::keyClick(field.content(), Qt::Key_End);
    QTest::keyClicks(field.content(), QStringLiteral("x"));
    // Guards last(), which must not be called on an empty list.
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("旧名x"));
    EXPECT_EQ(field.text(), QStringLiteral("旧名x"));
  }
}

TEST(LabeledTextField, verticalFieldGrowsDownwardsWithItsText) {
  QWidget form;
  auto* column = new QVBoxLayout(&form);
  auto* field = new LabeledTextField(QStringLiteral("备注"), std::nullopt,
                                     LabeledTextField::Axis::vertical, &form);
  column->addWidget(field);
  column->addStretch();
  form.resize(300, 400);
  form.show();
  QApplication::processEvents();
  const int oneLine = field->content()->height();

  // Four lines add three to the first. The check asks for more than two line spacings of growth,
  // so with a spacing of 16 the field must gain over 32 pixels of the expected 48, which leaves
  // room for differing margins.
  field->setText(QStringLiteral("第一行\n第二行\n第三行\n第四行"));
  QApplication::processEvents();
  EXPECT_GT(field->content()->height(), oneLine + 2 * field->fontMetrics().lineSpacing());
}

TEST(AliasField, editsTheWholeAliasTextUnderTheTitleWithTheHintBelowTheContent) {
  QWidget form;
  auto* column = new QVBoxLayout(&form);
  auto* aliases = new AliasField(&form);
  column->addWidget(aliases);
  form.resize(400, 120);
  form.show();
  QApplication::processEvents();

  EXPECT_EQ(aliases->field()->titleLabel()->text(), QStringLiteral("别名"));
  EXPECT_EQ(aliases->field()->placeholderText(), QStringLiteral("如：王总、老王"));
  const auto* hint = aliases->findChild<AliasHint*>();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), QStringLiteral("多个别名用逗号或顿号隔开"));
  // The hint's text starts exactly under the field.
  EXPECT_EQ(hint->x() + hint->contentsMargins().left(),
            aliases->field()->content()->mapTo(aliases, QPoint(0, 0)).x());
  EXPECT_GT(hint->y(), aliases->field()->y());

  QSignalSpy edits(aliases, &AliasField::textEdited);
  aliases->field()->content()->setFocus();
  // Chinese arrives through the input method.
  QInputMethodEvent typing;
  // Key clicks would bypass composition, so the text is committed in one event. It contains the
  // full-width comma, one of the separators the hint names.
  typing.setCommitString(QStringLiteral("王总，老王"));
  QApplication::sendEvent(aliases->field()->content(), &typing);
  ASSERT_FALSE(edits.isEmpty());
  // Not split: the separators stay in the text.
  EXPECT_EQ(aliases->text(), QStringLiteral("王总，老王"));
  tov::test::saveShot(form, QStringLiteral("form-alias-field"));
}

TEST(AliasTags, showsEachAliasVerbatimInOrderAndNothingWithoutAliases) {
  QWidget host;
  auto* column = new QVBoxLayout(&host);
  auto* tags = new AliasTags(&host);
  column->addWidget(tags);
  host.show();
  // isHidden reads the widget's own hidden state. The host is already shown, so an empty tag list
  // must have been hidden explicitly, and it then takes no room in the column.
  EXPECT_TRUE(tags->isHidden());
  EXPECT_EQ(tagTexts(*tags), QStringList());

  // The second alias looks like markup and the third holds an ampersand, so any interpretation or
  // escaping of the text would show up in the comparison.
  const QStringList aliases{QStringLiteral("老张"), QStringLiteral("<b>张总</b>"),
                            QStringLiteral("Zhang & Co")};
  tags->setAliases(aliases);
  EXPECT_FALSE(tags->isHidden());
  EXPECT_EQ(tagTexts(*tags), aliases);
  // text() returns the source string even for rich text, so the comparison above would pass with a
  // bold "张总". The format has to be checked separately.
  for (const QLabel* tag : tags->findChildren<QLabel*>(QStringLiteral("aliasTag")))
    EXPECT_EQ(tag->textFormat(), Qt::PlainText);

  // The old labels must be gone as children as soon as the call returns, since no events are
  // processed before they are counted.
  tags->setAliases({});
  EXPECT_TRUE(tags->isHidden());
  EXPECT_EQ(tagTexts(*tags), QStringList());
}

// In a narrow column the tags wrap onto a second row instead of widening the column.
TEST(AliasTags, wrapsOntoFurtherRowsInANarrowColumn) {
  QWidget host;
  auto* column = new QVBoxLayout(&host);
  // With no margins the host's width is exactly the width the tags get, which the calculation
  // below relies on.
  column->setContentsMargins(0, 0, 0, 0);
  auto* tags = new AliasTags(&host);
  column->addWidget(tags);
  tags->setAliases({QStringLiteral("老张"), QStringLiteral("张总"), QStringLiteral("张经理"),
                    QStringLiteral("Zhang San")});
  host.show();
  const QList<QLabel*> tagLabels = tags->findChildren<QLabel*>(QStringLiteral("aliasTag"));
  ASSERT_EQ(tagLabels.size(), 4);
  const int twoTags = tagLabels[0]->sizeHint().width() + AliasTags::tagSpacing +
                      tagLabels[1]->sizeHint().width();
  // Room for two tags and the gap between them, plus 4 spare pixels, too few for a third tag.
  host.resize(twoTags + 4, 200);
  QApplication::processEvents();

  EXPECT_EQ(tagLabels[0]->y(), tagLabels[1]->y());
  EXPECT_GT(tagLabels[2]->y(), tagLabels[1]->y());
  EXPECT_EQ(tagLabels[2]->x(), 0);
  // The widget must grow to cover the second row, otherwise the wrapped tags would be cut off.
  EXPECT_GE(tags->height(), tagLabels[2]->y() + tagLabels[2]->height());
  tov::test::saveShot(host, QStringLiteral("form-alias-tags"));
}

// A wrapping text is laid out at the width it is shown, whatever other widths the layout asks
// its height at (a size hint, a narrower or wider column), before it is shown or after.
TEST(WrappingText, isLaidOutAtTheWidthItIsShownWhateverWidthsItIsAskedAbout) {
  const struct {
    const char* name;
    QList<int> asked;
    bool askedWhileShown;
  } cases[] = {
      {"a narrower width asked while shown", {276}, true},
      {"a wider width asked while shown", {900}, true},
      {"narrower and wider widths asked while shown", {276, 900, 320}, true},
      {"widths asked before it is shown", {276, 900}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* text = new WrappingText;
    // Repeated so that the text wraps into a different number of lines at the widths asked about
    // and at the 500-pixel window.
    text->setPlainContent(QStringLiteral("季度预算复盘 Quarterly budget review and the plan for the next quarter. ").repeated(8));
    column->addWidget(text);
    column->addStretch();
    // Asks both through the window's layout and directly. The answers are dropped: what matters is
    // whether asking disturbs the shown layout.
    const auto ask = [&] {
      for (const int width : c.asked) {
        (void)window.heightForWidth(width);
        (void)text->heightForWidth(width);
      }
    };
    if (!c.askedWhileShown)
      ask();
    window.resize(500, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Waits for the first layout, so that widths asked while shown meet a finished document and
    // could leave it at, say, 276.
    ASSERT_TRUE(test::eventually([&] { return text->isLaidOut(); }));
    if (c.askedWhileShown)
      ask();
    EXPECT_TRUE(test::eventually([&] { return text->document()->textWidth() == text->viewport()->width(); }))
        << "laid out at " << text->document()->textWidth() << " in a view " << text->viewport()->width()
        << " wide";
    // The document's height can be fractional and is rounded up, so 127.2 needs a view of 128.
    // Equality rules out both a cut last line and blank space below it.
    EXPECT_EQ(std::ceil(text->document()->size().height()), text->viewport()->height())
        << "the view is as tall as the lines";
  }
}

} // namespace
} // namespace tov
