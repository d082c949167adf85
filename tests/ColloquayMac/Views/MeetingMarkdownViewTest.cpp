#include "ColloquayMac/Diagrams/MermaidDiagramView.h"
#include "ColloquayMac/Diagrams/MermaidZoomModal.h"
#include "ColloquayMac/Notes/MarkdownBlockViews.h"
#include "ColloquayMac/Notes/MarkdownView.h"
#include "ColloquayMac/Notes/MeetingMarkdownView.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/WrappingText.h"
#include "tests/ColloquayMac/Views/OrdinaryNote.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "TovEngine/MarkdownBlocks.h"
#include "tests/ColloquayMac/Views/WebPageTestSupport.h"
#include "tests/ColloquayMac/Views/WheelNotch.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebEnginePage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace tov {
namespace {

QStringList kinds(const MeetingMarkdownView& view) {
  QStringList result;
  for (const QWidget* block : view.blockViews())
    result.append(block->property("markdownBlock").toString());
  return result;
}

QLabel* label(QWidget* block) {
  if (auto* direct = qobject_cast<QLabel*>(block))
    return direct;
  return block->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

QString plain(QWidget* block) {
  QTextDocument document;
  document.setHtml(label(block)->text());
  return document.toPlainText();
}

// A list item's marker text; a task's box as "☑" or "☐", told by the symbol it shows.
QString marker(QWidget* listItem) {
  auto* label = listItem->findChild<QLabel*>(QStringLiteral("listMarker"));
  const QPixmap shown = label->pixmap();
  if (shown.isNull())
    return label->text();
  const auto is = [&shown](Icons::Symbol symbol) {
    return shown.toImage() == Icons::icon(symbol).pixmap(shown.size()).toImage();
  };
  return is(Icons::Symbol::taskDone) ? QStringLiteral("☑")
         : is(Icons::Symbol::taskOpen) ? QStringLiteral("☐")
                                       : QStringLiteral("?");
}

// How far in a list item's marker stands.
int indent(QWidget* listItem) { return listItem->findChild<QLabel*>(QStringLiteral("listMarker"))->x(); }

// A table's cells as shown: rows from the top, each its cells from the leading edge.
QList<QList<QLabel*>> tableRows(QWidget* table) {
  QList<QLabel*> cells = table->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  std::sort(cells.begin(), cells.end(), [](const QLabel* a, const QLabel* b) {
    return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
  });
  QList<QList<QLabel*>> rows;
  for (QLabel* cell : cells) {
    if (rows.isEmpty() || rows.last().first()->y() != cell->y())
      rows.append(QList<QLabel*>());
    rows.last().append(cell);
  }
  return rows;
}

const QString everyBlockNote = QStringLiteral(
    "# 周一产品例会\n"
    "## 结论\n"
    "#### 细节\n"
    "讨论了**交付计划**和`排期`。\n"
    "\n"
    "2) 第二项\n"
    "- [x] 已完成的事\n"
    "- [ ] 待办的事\n"
    "* 圆点\n"
    "      + 缩进很深的点\n"
    "\n"
    "> 引用第一行\n"
    "> 第二行\n"
    "\n"
    "> [!note] 决定\n"
    "\n"
    "> [!warning] 风险\n"
    "> ## 内部标题\n"
    "> 正文 *一*\n"
    "\n"
    "```json\n"
    "{\"a\": 1}\n"
    "```\n"
    "``` Mermaid \n"
    "graph TD\n"
    "A-->B\n"
    "```\n"
    "| 名称 | 值 |\n"
    "|:---|---:|\n"
    "| 甲 | 1 | 多出来的 |\n"
    "---\n");

TEST(MeetingMarkdownView, DrawsEveryBlockKindInOrder) {
  MarkdownView area;
  MarkdownView* host = &area;
  host->setText(everyBlockNote);
  area.resize(760, 900);
  area.show();
  QApplication::processEvents();
  const MeetingMarkdownView& view = *host->content();
  ASSERT_EQ(kinds(view),
            (QStringList{"heading", "heading", "heading", "paragraph", "listItem", "listItem",
                         "listItem", "listItem", "listItem", "quote", "calloutTitle", "callout",
                         "code", "diagram", "table", "rule"}));
  const QList<QWidget*> blocks = view.blockViews();

  // Headings: serif semibold by level, 6 points above levels 1 and 2, 2 above the others.
  const QFont title = ColloquayTheme::serifFont(ColloquayTheme::TextStyle::title, QFont::DemiBold);
  const QFont headline =
      ColloquayTheme::serifFont(ColloquayTheme::TextStyle::headline, QFont::DemiBold);
  EXPECT_EQ(label(blocks[0])->font().pointSizeF(), title.pointSizeF());
  EXPECT_EQ(label(blocks[0])->font().weight(), QFont::DemiBold);
  EXPECT_EQ(label(blocks[0])->contentsMargins().top(), 6);
  EXPECT_EQ(label(blocks[2])->font().pointSizeF(), headline.pointSizeF());
  EXPECT_EQ(label(blocks[2])->contentsMargins().top(), 2);
  EXPECT_EQ(plain(blocks[3]), QStringLiteral("讨论了交付计划和排期。"));

  // List markers: a full stop after any number, boxes without bullets, one bullet for all.
  struct Item {
    QString marker;
    int indent;
    QString text;
  };
  const QList<Item> items = {{"2.", 0, "第二项"},
                             {"☑", 0, "已完成的事"},
                             {"☐", 0, "待办的事"},
                             {"•", 0, "圆点"},
                             {"•", 36, "缩进很深的点"}};
  for (qsizetype i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].text.toStdString());
    QWidget* item = blocks[4 + i];
    EXPECT_EQ(marker(item), items[i].marker);
    EXPECT_EQ(indent(item), items[i].indent);
    const QList<QLabel*> labels = item->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    QTextDocument text;
    text.setHtml(labels[1]->text());
    EXPECT_EQ(text.toPlainText().trimmed(), items[i].text);
  }

  EXPECT_EQ(plain(blocks[9]), QStringLiteral("引用第一行\n第二行"));
  EXPECT_EQ(plain(blocks[10]), QStringLiteral("决定"));  // a callout of its title alone

  // The callout's body is drawn as blocks by a nested view.
  auto* body = blocks[11]->findChild<MeetingMarkdownView*>();
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->isNested());
  EXPECT_EQ(kinds(*body), (QStringList{"heading", "paragraph"}));
  EXPECT_EQ(blocks[11]->findChild<QLabel*>(QStringLiteral("calloutTitle"))->text().contains(
                QStringLiteral("风险")),
            true);

  EXPECT_EQ(label(blocks[12])->text(), QStringLiteral("{\"a\": 1}"));  // the language is not shown
  auto* card = qobject_cast<MermaidDiagramView*>(blocks[13]);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->code(), QStringLiteral("graph TD\nA-->B"));

  // The table has as many columns as its longest row; the header's third cell is empty. The
  // columns are as wide as their widest cells, 12 points apart; a divider runs under the header.
  const QList<QList<QLabel*>> rows = tableRows(blocks[14]);
  ASSERT_EQ(rows.size(), 2);
  ASSERT_EQ(rows[0].size(), 2);
  ASSERT_EQ(rows[1].size(), 3);
  EXPECT_TRUE(rows[0][0]->font().bold());
  EXPECT_FALSE(rows[1][2]->font().bold());
  EXPECT_EQ(plain(rows[1][2]), QStringLiteral("多出来的"));
  for (qsizetype column = 0; column < 2; ++column)
    EXPECT_EQ(rows[0][column]->x(), rows[1][column]->x());
  EXPECT_EQ(rows[1][1]->x(), rows[1][0]->geometry().right() + 1 + 12);
  auto* divider = blocks[14]->findChild<QWidget*>(QStringLiteral("divider"));
  ASSERT_NE(divider, nullptr);
  EXPECT_EQ(divider->y() - rows[0][0]->geometry().bottom() - 1, 6);
  EXPECT_EQ(rows[1][0]->y() - divider->geometry().bottom() - 1, 6);

  test::saveShot(area, QStringLiteral("markdown-view"), std::chrono::seconds(4));
}

// A callout in the notes panel's scrolling column: 4 points between its title and its body,
// 10 above and below, whatever width the column has (the title once floated in the middle
// of a tall box, far above its paragraph).
TEST(MeetingMarkdownView, ACalloutsTitleSitsFourPointsAboveItsBody) {
  MarkdownView area;
  MarkdownView* host = &area;
  host->content()->setTrailingInset(8);
  host->setText(QStringLiteral(
      "> [!abstract] Executive Summary\n"
      "> Alex Chen walked the team through the robot's movement drill: the command \"go forward "
      "ten meters\" was given again and again to check that the recogniser hears it the same "
      "way every time.\n"
      "\n"
      "## Next steps\n"
      "- Alex Chen repeats the drill on the new floor.\n"));
  for (const int width : {820, 560, 1100}) {
    SCOPED_TRACE(width);
    area.resize(width, 640);
    area.show();
    QApplication::processEvents();
    const QList<QWidget*> blocks = host->content()->blockViews();
    ASSERT_FALSE(blocks.isEmpty());
    QWidget* callout = blocks.front();
    ASSERT_EQ(callout->property("markdownBlock").toString(), QStringLiteral("callout"));
    auto* title = callout->findChild<QLabel*>(QStringLiteral("calloutTitle"));
    auto* body = callout->findChild<MeetingMarkdownView*>(QStringLiteral("calloutBody"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(body, nullptr);
    ASSERT_FALSE(body->blockViews().isEmpty());
    QWidget* paragraph = body->blockViews().front();
    const int titleBottom = title->geometry().bottom() + 1;
    const int paragraphTop = paragraph->mapTo(callout, QPoint(0, 0)).y();
    const int paragraphBottom = paragraph->mapTo(callout, QPoint(0, paragraph->height())).y();
    EXPECT_EQ(title->geometry().top(), 10);
    EXPECT_EQ(title->height(), title->heightForWidth(title->width()));
    EXPECT_EQ(paragraphTop - titleBottom, 4);
    EXPECT_EQ(paragraph->height(), paragraph->heightForWidth(paragraph->width()));
    EXPECT_EQ(callout->height() - paragraphBottom, 10);
  }
  test::saveShot(area, QStringLiteral("markdown-callout"));
}

TEST(MeetingMarkdownView, ACalloutInsideACalloutKeepsItsRulesButDrawsItsBodyAsOneText) {
  MeetingMarkdownView view;
  view.setText(QStringLiteral("> [!note] 外层\n"
                              "> > [!tip] 内层\n"
                              "> > 第一行\n"
                              "> > 第二行\n"
                              "> ```mermaid\n"
                              "> graph TD\n"
                              "> ```\n"));
  ASSERT_EQ(kinds(view), QStringList{"callout"});
  auto* body = view.blockViews()[0]->findChild<MeetingMarkdownView*>();
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(kinds(*body), (QStringList{"callout", "code"}));
  QWidget* inner = body->blockViews()[0];
  EXPECT_EQ(inner->findChild<MeetingMarkdownView*>(), nullptr);
  const QList<QLabel*> texts = inner->findChildren<QLabel*>();
  ASSERT_EQ(texts.size(), 2);
  EXPECT_TRUE(texts[0]->text().contains(QStringLiteral("内层")));
  QTextDocument bodyText;
  bodyText.setHtml(texts[1]->text());
  EXPECT_EQ(bodyText.toPlainText(), QStringLiteral("第一行\n第二行"));
  // Inside a callout a mermaid block is code, not a diagram card.
  EXPECT_EQ(label(body->blockViews()[1])->text(), QStringLiteral("graph TD"));
}

TEST(MeetingMarkdownView, BuildsOncePerTextChangeAndKeepsACardInItsPlace) {
  MeetingMarkdownView view;
  view.setText(QStringLiteral("# 标题\n```mermaid\ngraph TD\nA-->B\n```\n"));
  const QList<QWidget*> first = view.blockViews();
  ASSERT_EQ(first.size(), 2);
  const QPointer<MermaidDiagramView> card = qobject_cast<MermaidDiagramView*>(first[1]);
  ASSERT_NE(card, nullptr);
  card->toggleSource();

  view.setText(view.text());
  EXPECT_EQ(view.blockViews(), first);  // the same text builds nothing

  view.setText(QStringLiteral("# 新标题\n```mermaid\ngraph TD\nA-->C\n```\n"));
  ASSERT_EQ(view.blockViews().size(), 2);
  EXPECT_EQ(view.blockViews()[1], card.data());  // same position, same card, new source
  EXPECT_EQ(card->code(), QStringLiteral("graph TD\nA-->C"));
  EXPECT_FALSE(card->isShowingSource());  // a new source shows the drawing again
  EXPECT_EQ(plain(view.blockViews()[0]), QStringLiteral("新标题"));

  view.setText(QStringLiteral("```mermaid\ngraph TD\nA-->C\n```\n"));
  ASSERT_EQ(view.blockViews().size(), 1);
  EXPECT_TRUE(card.isNull());  // a card at another position starts afresh
  EXPECT_NE(view.blockViews()[0], card.data());

  view.setText(QString());
  EXPECT_TRUE(view.blockViews().isEmpty());
  EXPECT_EQ(view.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

// A paragraph of ordinary words, long enough to take the view several turns to build.
QString manyWords() {
  return QStringLiteral("plain words ").repeated(7'000);
}

// A new text while a long one is still being built replaces it: the column ends with the new
// text's blocks alone, and the turns the long text still had coming build nothing more (a
// timer of the test, due after them, proves they went by).
TEST(MeetingMarkdownView, ANewTextWhileALongOneIsBuiltReplacesIt) {
  const QString words = manyWords();
  struct Case {
    const char* name;
    QString next;
    QStringList kinds;
  };
  const Case cases[] = {
      {"a short text, whole at once", QStringLiteral("# 短\n正文"),
       {QStringLiteral("heading"), QStringLiteral("paragraph")}},
      {"nothing", QString(), {}},
      {"another long text", QStringLiteral("# 长\n\n") + words,
       {QStringLiteral("heading"), QStringLiteral("paragraph")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeetingMarkdownView view;
    view.setText(words + QStringLiteral("\n\n# 尾"));
    ASSERT_FALSE(view.isComplete());
    view.setText(c.next);
    bool later = false;
    QTimer::singleShot(20, [&later] { later = true; });
    test::processEventsUntil([&] { return later && view.isComplete(); });
    EXPECT_EQ(kinds(view), c.kinds);
    EXPECT_EQ(view.text(), c.next);
  }
}

// A card keeps its place, and its state, through a text that is still being built when the
// next one comes: until the next text is built up to the card's place, the card stands there
// for the text before; once the long paragraph above has pushed it far out of sight, the card
// goes and its state waits for it.
TEST(MeetingMarkdownView, ACardKeepsItsStateThroughATextReplacedWhileItIsBuilt) {
  const QString card = QStringLiteral("```mermaid\ngraph TD\nA-->B\n```\n");
  const QString words = manyWords();
  MeetingMarkdownView view;
  view.setText(QStringLiteral("开头\n\n") + card);
  ASSERT_EQ(kinds(view), (QStringList{QStringLiteral("paragraph"), QStringLiteral("diagram")}));
  const QPointer<MermaidDiagramView> shown = qobject_cast<MermaidDiagramView*>(view.blockViews()[1]);
  ASSERT_TRUE(shown);
  shown->toggleSource();

  view.setText(words + QStringLiteral("\n\n") + card);
  ASSERT_FALSE(view.isComplete());
  view.setText(QStringLiteral("另一段 ") + words + QStringLiteral("\n\n") + card);
  test::processEventsUntil([&] { return view.isComplete(); });
  ASSERT_EQ(view.blockCount(), 2);
  view.verticalScrollBar()->setValue(view.blockTop(1));
  auto* again = qobject_cast<MermaidDiagramView*>(view.blockView(1));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->isShowingSource());
  EXPECT_TRUE(again->isVisibleTo(&view));
}

// A callout's long body is built in turns of its own: the view is whole only once the body is.
TEST(MeetingMarkdownView, IsWholeOnlyOnceALongCalloutBodyIs) {
  MeetingMarkdownView view;
  view.setText(QStringLiteral("> [!note] 长\n> ") + manyWords());
  auto* body = view.findChild<MeetingMarkdownView*>(QStringLiteral("calloutBody"));
  ASSERT_NE(body, nullptr);
  ASSERT_FALSE(body->isComplete());
  EXPECT_FALSE(view.isComplete());
  test::processEventsUntil([&] { return view.isComplete(); });
  EXPECT_TRUE(body->isComplete());
}

// A note's view as the notes panel has it: the view scrolls its column itself.
struct ScrolledNote {
  explicit ScrolledNote(QSize size) { view->resize(size); }
  std::unique_ptr<MeetingMarkdownView> shown = std::make_unique<MeetingMarkdownView>();
  MeetingMarkdownView* view = shown.get();
};

// How many times the text of the third paragraph, on screen from the first turn, is laid out
// while a note of `paragraphs` paragraphs of 480 characters is built and shown: the label
// lays it out in a document of its own.
int layoutsOfAParagraphOnScreen(int paragraphs) {
  ScrolledNote note({640, 400});
  // The column keeps one width throughout.
  note.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  note.view->setText(
      (QStringLiteral("plain words ").repeated(40).chopped(2) + QStringLiteral("\n\n")).repeated(paragraphs));
  auto* shown = qobject_cast<QLabel*>(note.view->blockView(2));
  auto* document = shown ? shown->findChild<QTextDocument*>() : nullptr;
  if (!document)
    return -1;
  int layouts = 0;
  QObject::connect(document->documentLayout(), &QAbstractTextDocumentLayout::update,
                   [&layouts] { ++layouts; });
  note.view->show();
  test::processEventsUntil([&] { return note.view->isComplete(); });
  EXPECT_EQ(note.view->blockCount(), paragraphs);
  EXPECT_FALSE(shown->visibleRegion().isEmpty());
  return layouts;
}

// A note of many short paragraphs is built some tens of them a turn; laying the column out
// for the paragraphs a turn measures lays out none of those before again, so a paragraph costs
// the same however many follow it (a million characters of them held the window for minutes).
TEST(MeetingMarkdownView, ParagraphsAddedLaterLayNoneBeforeThemOutAgain) {
  const int few = layoutsOfAParagraphOnScreen(60);
  ASSERT_GT(few, 0);
  EXPECT_EQ(layoutsOfAParagraphOnScreen(240), few);
}

// A run without a break opportunity longer than a line breaks anywhere: the column keeps the
// width it is given and the block grows taller instead, its text whole, and a copy takes the
// characters of the run and nothing else.
TEST(MeetingMarkdownView, ALongRunBreaksAnywhereAndCopiesAsWritten) {
  const QString run(3'000, u'=');
  struct Case {
    const char* name;
    QString note;
    QString copied;
  };
  const Case cases[] = {
      {"paragraph", QStringLiteral("前言 **重点** ") + run, QStringLiteral("前言 重点 ") + run},
      {"heading", QStringLiteral("## ") + run, run},
      {"list item", QStringLiteral("- ") + run, run},
      {"quote", QStringLiteral("> ") + run, run},
      {"code line", QStringLiteral("```\n") + run + QStringLiteral("\n```\n"), run},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrolledNote note({400, 300});
    MeetingMarkdownView* view = note.view;
    view->setText(c.note);
    note.view->show();
    QApplication::processEvents();
    EXPECT_LE(view->minimumSizeHint().width(), 400);
    EXPECT_LE(view->width(), 400);
    auto* text = view->findChild<WrappingText*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(test::eventually([&] { return text->height() > 10 * text->fontMetrics().height(); }))
        << "the run was not broken";
    text->selectAll();
    text->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
  }
}

// The parts a long block is shown in, in order, each with the text it shows and the links in it.
struct ShownPart {
  QString text;
  QStringList links;  // "label -> address"
};
QList<ShownPart> shownParts(const MeetingMarkdownView& view) {
  QList<ShownPart> parts;
  for (QWidget* part : view.findChildren<QWidget*>(QStringLiteral("textPart"))) {
    ShownPart shown;
    if (auto* text = qobject_cast<WrappingText*>(part)) {
      shown.text = text->toPlainText();
      for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
          if (fragment.fragment().charFormat().isAnchor())
            shown.links << fragment.fragment().text() + QStringLiteral(" -> ") +
                               fragment.fragment().charFormat().anchorHref();
    } else if (auto* label = qobject_cast<QLabel*>(part)) {
      shown.text = label->text();
    }
    parts.append(shown);
  }
  return parts;
}

QString filler(qsizetype characters) {
  return QStringLiteral("word ").repeated(characters / 5 + 1).left(characters);
}

// A long paragraph is shown in parts, and a part ends where no inline markup is open: markup
// where a part would otherwise end (after a space, at a line feed) still shows as markup, whole
// in one part.
TEST(MeetingMarkdownView, APartOfALongParagraphNeverEndsInsideInlineMarkup) {
  struct Case {
    const char* name;
    qsizetype at;  // where the markup starts in the paragraph
    QString markup;
    QString shown;  // its text as shown
    QString link;   // the link it makes, if any
  };
  const Case cases[] = {
      {"a link", 9'990, QStringLiteral("[see the plan](https://example.com/plan)"),
       QStringLiteral("see the plan"), QStringLiteral("see the plan -> https://example.com/plan")},
      {"strong", 9'990, QStringLiteral("**bold words here**"), QStringLiteral("bold words here"), {}},
      {"a code span", 9'990, QStringLiteral("`a b c d`"), QStringLiteral("a b c d"), {}},
      {"strike-through", 9'990, QStringLiteral("~~gone words~~"), QStringLiteral("gone words"), {}},
      {"emphasis over a line feed", 7'000, QStringLiteral("*two\nlines*"), QStringLiteral("two\nlines"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString paragraph = filler(c.at) + c.markup + u' ' + filler(6'000);
    MeetingMarkdownView view;
    view.setText(paragraph);
    test::processEventsUntil([&] { return view.isComplete(); });
    const QList<ShownPart> parts = shownParts(view);
    ASSERT_GE(parts.size(), 2);
    qsizetype holding = 0;
    for (const ShownPart& part : parts) {
      holding += part.text.contains(c.shown);
      for (const QChar mark : {u'[', u']', u'*', u'`', u'~'})
        EXPECT_FALSE(part.text.contains(mark)) << "markup shown as text: " << part.text.right(80).toStdString();
      if (!c.link.isEmpty() && part.text.contains(c.shown)) {
        EXPECT_EQ(part.links, QStringList{c.link});
      }
    }
    EXPECT_EQ(holding, 1) << "the markup's text is not whole in one part";
  }
}

// A part of a long paragraph or code block ends between two characters as the reader sees
// them, never inside one: not between the two halves of an emoji, nor between an emoji and
// the skin tone that goes with it.
TEST(MeetingMarkdownView, APartOfALongTextNeverEndsInsideACharacter) {
  struct Case {
    const char* name;
    QString text;
  };
  // One unit before the run puts the end of a part in the middle of a character.
  const QString emoji = u'a' + QStringLiteral("😀").repeated(6'000);
  const QString skinTone = u'a' + QStringLiteral("👍🏽").repeated(3'000);
  const QString family = u'a' + QStringLiteral("👨‍👩‍👧").repeated(1'500);
  const Case cases[] = {
      {"paragraph of emoji", emoji},
      {"paragraph of emoji with a skin tone", skinTone},
      {"paragraph of joined emoji", family},
      {"code of emoji", emoji},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool code = QByteArray(c.name).startsWith("code");
    MeetingMarkdownView view;
    view.setText(code ? QStringLiteral("```\n") + c.text + QStringLiteral("\n```\n") : c.text);
    test::processEventsUntil([&] { return view.isComplete(); });
    const QList<ShownPart> parts = shownParts(view);
    ASSERT_GE(parts.size(), 2);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, c.text);
    QString joined;
    for (const ShownPart& part : parts) {
      joined += part.text;
      characters.setPosition(joined.size());
      EXPECT_TRUE(characters.isAtBoundary()) << "a part ends inside a character at " << joined.size();
    }
    EXPECT_EQ(joined, c.text);
  }
}

// Whether every part is laid out at the width it has and is as tall as its text there.
bool allLaidOut(const QList<WrappingText*>& parts) {
  return std::all_of(parts.begin(), parts.end(), [](WrappingText* part) {
    return part->isLaidOut() && part->height() == part->heightForWidth(part->width());
  });
}

// Once a long note is whole, a new width lays its parts out again between the window's events
// (a timer goes on firing while parts wait for their turn), the parts on screen before those
// above them; in the end every part is laid out at the new width, as tall as its text there,
// one under the other.
TEST(MeetingMarkdownView, ANewWidthLaysALongNoteOutAgainBetweenTheWindowsEvents) {
  ScrolledNote note({640, 400});
  MeetingMarkdownView& area = *note.view;
  MeetingMarkdownView* view = note.view;
  view->setText(QStringLiteral("plain words ").repeated(int(textLaidOutPerTurn * 5 / 12)));
  area.show();
  QList<WrappingText*> parts;
  test::processEventsUntil([&] {
    parts = view->findChildren<WrappingText*>(QStringLiteral("textPart"));
    return view->isComplete() && allLaidOut(parts);
  });
  ASSERT_GE(parts.size(), 10);

  int ticksWhileWaiting = 0;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhileWaiting += !allLaidOut(parts); });
  ticker.start();
  area.resize(420, 400);
  area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
  WrappingText* onScreen = nullptr;
  bool aboveWaited = false;
  test::processEventsUntil([&] {
    if (!onScreen) {
      for (WrappingText* part : parts)
        if (!part->visibleRegion().isEmpty())
          onScreen = part;
    }
    if (onScreen && onScreen->isLaidOut() && !aboveWaited)
      aboveWaited = std::any_of(parts.begin(), parts.indexOf(onScreen) + parts.begin(),
                                [](WrappingText* part) { return !part->isLaidOut(); });
    return allLaidOut(parts);
  });
  EXPECT_GT(ticksWhileWaiting, 0) << "laid out again in one go";
  EXPECT_TRUE(aboveWaited) << "the part on screen waited for the parts above it";
  int y = 0;
  for (WrappingText* part : parts) {
    EXPECT_EQ(part->width(), view->viewport()->width());
    EXPECT_EQ(part->parentWidget()->mapTo(view->viewport(), part->pos()).y() + view->verticalScrollBar()->value(), y);
    y += part->height();
  }
}


// ---- long notes of ordinary Markdown ----

// Stands in for the desktop's opener of web addresses.
class WebOpener : public QObject {
  Q_OBJECT
public:
  QList<QUrl> opened;
public Q_SLOTS:
  void open(const QUrl& url) { opened << url; }
};

// A long note shown in a scroll area of the notes panel's width, built till whole.
struct ShownNote {
  explicit ShownNote(const QString& text, int width = 640) : note({width, 480}) {
    note.view->show();
    QApplication::processEvents();
    note.view->setText(text);
  }
  void untilWhole() {
    test::processEventsUntil([this] { return note.view->isComplete(); });
  }
  [[nodiscard]] QScrollBar& bar() { return *note.view->verticalScrollBar(); }
  [[nodiscard]] MeetingMarkdownView& view() { return *note.view; }
  ScrolledNote note;
};

// The most blocks measured, and the most block views there were, between two turns of the
// event loop while a note of ordinary Markdown of `characters` characters is built and shown,
// and in how many turns blocks were measured.
struct TurnWork {
  qsizetype mostMeasured = 0;
  qsizetype mostViews = 0;
  qsizetype blocks = 0;
  int measuringTurns = 0;
};
TurnWork workWhileBuilt(qsizetype characters) {
  ScrolledNote note({640, 480});
  note.view->show();
  QApplication::processEvents();
  note.view->setText(test::ordinaryNote(characters, test::Diagrams::none));
  TurnWork work;
  qsizetype measured = note.view->measuredBlocks();
  work.mostMeasured = measured;
  work.mostViews = note.view->blockViews().size();
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qsizetype now = note.view->measuredBlocks();
    work.mostMeasured = std::max(work.mostMeasured, now - measured);
    work.measuringTurns += now > measured;
    measured = now;
    work.mostViews = std::max(work.mostViews, note.view->blockViews().size());
  });
  ticker.start();
  test::processEventsUntil([&] { return note.view->isComplete(); });
  work.blocks = note.view->blockCount();
  EXPECT_EQ(note.view->measuredBlocks(), work.blocks);
  return work;
}

// A note of ordinary Markdown is measured some hundreds of blocks a turn, however long it is,
// and has views only for what is in sight or about to be: four times the note is four times the
// turns, not a longer hold of the window (the blocks of a note once each had a view, all of
// them laid out again for each width a layout asked about).
TEST(MeetingMarkdownView, ATurnDoesTheSameWorkHoweverLongTheNote) {
  const TurnWork shorter = workWhileBuilt(100'000);
  const TurnWork longer = workWhileBuilt(400'000);
  ASSERT_GT(longer.blocks, 3 * shorter.blocks);
  EXPECT_GT(longer.measuringTurns, 2 * shorter.measuringTurns);
  EXPECT_LE(longer.mostMeasured, shorter.mostMeasured);
  EXPECT_LT(shorter.mostMeasured, shorter.blocks / 4);
  EXPECT_LE(longer.mostViews, shorter.mostViews);
  EXPECT_LT(shorter.mostViews, shorter.blocks / 10);
}

// The block at the top of the area stays there, to the pixel, at every turn: across a new
// width once the note is whole, and while the blocks above it are still being measured.
TEST(MeetingMarkdownView, TheBlockAtTheTopStaysThere) {
  struct Case {
    const char* name;
    int width;
    bool whole;  // before the reader scrolls
    bool newAppearance = false;  // which draws every view again
  };
  const Case cases[] = {
      {"narrower, the note whole", 440, true},
      {"wider, the note whole", 900, true},
      {"narrower, the blocks above still being measured", 440, false},
      {"the blocks above still being measured", 640, false},
      {"a new appearance, the blocks above still being measured", 640, false, true},
  };
  const QString text = test::ordinaryNote(300'000, test::Diagrams::none);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownNote shown(text);
    MeetingMarkdownView& view = shown.view();
    if (c.whole)
      shown.untilWhole();
    const qsizetype top = view.blockCount() * 2 / 3;
    ASSERT_EQ(c.whole, view.isMeasured(top - 1));
    // The area takes the column's height, guessed or measured, before the reader scrolls.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    shown.bar().setValue(view.blockTop(top));
    const auto where = [&] {
      const QWidget* block = view.blockView(top);
      return block ? block->mapTo(shown.note.view->viewport(), QPoint()).y() : INT_MIN;
    };
    ASSERT_EQ(where(), 0);
    int moved = 0;
    int worst = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (const int y = where(); y != 0) {
        ++moved;
        worst = std::max(worst, y == INT_MIN ? INT_MAX : std::abs(y));
      }
    });
    ticker.start();
    ColloquayTheme& theme = ColloquayTheme::instance();
    const ColloquayTheme::Appearance before = theme.appearance();
    if (c.newAppearance)
      theme.setAppearance(before == ColloquayTheme::Appearance::dark ? ColloquayTheme::Appearance::light
                                                                     : ColloquayTheme::Appearance::dark);
    shown.note.view->resize(c.width, 480);
    EXPECT_EQ(where(), 0);
    shown.untilWhole();
    theme.setAppearance(before);
    EXPECT_EQ(moved, 0) << "moved by up to " << worst << " px";
    EXPECT_EQ(where(), 0);
    EXPECT_EQ(view.blockView(top)->width(), view.viewport()->width());
  }
}

// Scrolling down a whole note, each block gets its view where the column had placed it, as tall
// as the column had it: nothing below moves when a view comes. Every kind of block, at a width
// where lines and table columns have room and at one where they are pressed.
TEST(MeetingMarkdownView, ABlockComesIntoSightWhereItsHeightHadPutIt) {
  for (const int width : {640, 300}) {
    SCOPED_TRACE(width);
    ShownNote shown(test::ordinaryNote(60'000, test::Diagrams::none), width);
    MeetingMarkdownView& view = shown.view();
    shown.untilWhole();
    std::vector<int> tops;
    std::vector<int> heights;
    for (qsizetype index = 0; index < view.blockCount(); ++index) {
      tops.push_back(view.blockTop(index));
      heights.push_back(view.blockHeight(index));
    }
    const int columnHeight = view.columnHeight();
    QSet<QString> seen;
    for (int y = 0; y <= shown.bar().maximum(); y += shown.note.view->viewport()->height()) {
      shown.bar().setValue(y);
      for (qsizetype index = 0; index < view.blockCount(); ++index) {
        const QWidget* block = view.blockView(index);
        if (!block)
          continue;
        const QString kind = block->property("markdownBlock").toString();
        seen.insert(kind);
        SCOPED_TRACE(QStringLiteral("block %1, %2").arg(index).arg(kind).toStdString());
        EXPECT_EQ(block->y() + shown.bar().value(), tops[size_t(index)]);
        EXPECT_EQ(block->height(), heights[size_t(index)]);
      }
    }
    EXPECT_EQ(view.columnHeight(), columnHeight);
    if (width == 640) {
      shown.bar().setValue(view.blockTop(view.blockCount() / 2));
      test::saveShot(*shown.note.view, QStringLiteral("markdown-long-note"));
    }
    EXPECT_EQ(seen, (QSet<QString>{"heading", "callout", "paragraph", "listItem", "quote", "table",
                                    "code", "rule"}));
  }
}

// Every kind of block the notes service writes is measured, without its view, exactly as tall
// as its view turns out at that width: a block that comes into sight moves nothing below it.
// The blocks are measured one after another, as the column measures them, so that what one
// measure leaves behind reaches the next (an empty code block after a full one).
TEST(MeetingMarkdownView, EveryBlockIsMeasuredAsTallAsItsView) {
  const QString longLine = QStringLiteral("let total = ") +
                           QStringLiteral("budget.first + budget.second * rate - discount; ").repeated(5);
  const QString wideLines = (QStringLiteral("| 服务器 | 120 万 | 150 万 | 需供应商确认交期，折扣另谈，目标九折 |\n")
                                 .repeated(3));
  struct Case {
    const char* name;
    QString markdown;
    bool nested = false;  // as in a callout's body
  };
  const Case cases[] = {
      {"heading 1", QStringLiteral("# 周一产品例会：预算与采购排期，以及数据出境审批的时间安排")},
      {"heading 2", QStringLiteral("## 议题 12：预算与采购排期")},
      {"heading 3", QStringLiteral("### 小结")},
      {"heading 4", QStringLiteral("#### 细节 **加粗** 与 `代码`")},
      {"heading with a long run", QStringLiteral("## 链接 ") + QString(90, u'~')},
      {"paragraph", QStringLiteral("财务上限低于研发申请，差额主要来自两台 GPU 服务器；下次例会再议云上算力的方案。"
                                   "The vendor asked for a *second* review, see the "
                                   "[minutes](https://example.com/minutes/1).")},
      {"paragraph of lines", QStringLiteral("第一行\n第二行\n\n")},
      {"paragraph with a long run", QString(300, u'=')},
      {"numbered item", QStringLiteral("2) 第二台放到下个季度，需供应商确认交期，折扣另谈，目标九折，否则延后到明年")},
      {"bullet, deepest", QStringLiteral("      - 折扣另谈，目标九折")},
      {"task, open", QStringLiteral("- [ ] 张伟 下周五前提交云上算力对比表")},
      {"task, done", QStringLiteral("- [x] 事项：确认预算上限")},
      {"quote", QStringLiteral("> 李娜：“折扣至少要谈到九折，否则第二台延后。”\n> 第二行")},
      {"callout, title only", QStringLiteral("> [!note] 决定")},
      {"callout with a body",
       QStringLiteral("> [!abstract] 摘要\n> 预算差额来自两台服务器，采购分两步；数据出境审批至少六周。\n>\n"
                      "> - [ ] 张伟 下周五前提交云上算力对比表\n> ## 内部标题\n> | 项目 | 上限 |\n> |---|---|\n"
                      "> | 服务器 | 120 万 |")},
      {"callout with code, then empty code",
       QStringLiteral("> [!tip] 配置\n> ```yaml\n> gpu: 2\n> region: cn-east\n> ```\n> ```\n> ```")},
      {"callout with a line of code longer than a label lays out",
       QStringLiteral("> [!tip] 配置\n> ```\n> ") + longLine + QStringLiteral("\n> ```")},
      {"callout with a callout inside", QStringLiteral("> [!note] 外层\n> > [!tip] 内层\n> > 第一行\n> > 第二行")},
      {"body text of a callout, one text", QStringLiteral("> [!tip] 内层\n> 第一行\n> 第二行"), true},
      {"table", QStringLiteral("| 项目 | 财务上限 | 研发申请 |\n| :--- | ---: | :---: |\n| 服务器 | 120 万 | 150 万 |\n"
                               "| 云上算力 | 待定 | 30 万 |")},
      {"table wider than the column", QStringLiteral("| 项目 | 上限 | 申请 | 说明 |\n|---|---|---|---|\n") + wideLines},
      {"code", QStringLiteral("```yaml\ngpu: 2\nregion: cn-east\nbudget: 12\n```")},
      {"code, empty, after code", QStringLiteral("```\n```")},
      {"code, a line longer than a label lays out", QStringLiteral("```js\n") + longLine + QStringLiteral("\n```")},
      {"code, empty, after the long line", QStringLiteral("```\n```")},
      {"code, wider than the column", QStringLiteral("```\n") + QString(150, u'x') + QStringLiteral("\n") +
                                          QString(120, u'y') + QStringLiteral("\n```")},
      {"code in a callout's body", QStringLiteral("```yaml\ngpu: 2\n```"), true},
      {"code, empty, in a callout's body", QStringLiteral("```\n```"), true},
      {"mermaid code in a callout's body", QStringLiteral("```mermaid\nflowchart LR\n  A --> B\n```"), true},
      {"rule", QStringLiteral("---")},
      {"diagram", QStringLiteral("```mermaid\nflowchart LR\n  本季度 --> 第一台\n```")},
  };
  QWidget column;
  column.resize(1200, 800);
  column.show();
  for (const int width : {364, 640, 1084}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(QLatin1String(c.name)).arg(width).toStdString());
      const QList<MarkdownBlock> blocks = MarkdownBlocks::parse(c.markdown);
      ASSERT_EQ(blocks.size(), 1);
      const int measured = markdown::measureBlock(blocks[0], c.nested, column.font(), width);
      markdown::LongTexts longTexts;
      const std::unique_ptr<QWidget> view(markdown::makeBlockView(blocks[0], c.nested, longTexts, &column, width));
      view->setGeometry(0, 0, width, std::max(1, measured));
      view->show();
      test::processEventsUntil([&] {
        const QList<WrappingText*> texts = view->findChildren<WrappingText*>();
        return std::all_of(texts.begin(), texts.end(), [](const WrappingText* text) { return text->isLaidOut(); });
      });
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      EXPECT_EQ(measured, markdown::viewHeight(*view, width));
    }
  }
  QStringList every;
  for (const Case& c : cases)
    if (!c.nested)
      every << c.markdown;
  ShownNote note(every.join(QStringLiteral("\n\n")));
  note.untilWhole();
  test::saveShot(*note.view().window(), QStringLiteral("markdown-every-block"));
  note.bar().setValue(note.bar().maximum());
  test::saveShot(*note.view().window(), QStringLiteral("markdown-every-block-end"));
}

// A long note in a view narrowed to nothing, the note whole or still being measured, has no
// width to lay out at: it waits, and once it is wide again it is laid out at that width, the
// block at the top where it was.
TEST(MeetingMarkdownView, ANoteNarrowedToNothingIsLaidOutOnceItIsWideAgain) {
  const QString text = test::ordinaryNote(200'000, test::Diagrams::none);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "still being measured");
    ShownNote shown(text);
    MeetingMarkdownView& view = shown.view();
    if (whole)
      shown.untilWhole();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const qsizetype top = view.blockCount() / 2;
    shown.bar().setValue(view.blockTop(top));
    shown.note.view->resize(0, 480);
    QApplication::processEvents();
    EXPECT_EQ(view.viewport()->width(), 0);
    shown.note.view->resize(500, 480);
    shown.untilWhole();
    ASSERT_NE(view.blockView(top), nullptr);
    EXPECT_EQ(view.blockView(top)->mapTo(view.viewport(), QPoint()).y(), 0);
    EXPECT_EQ(view.blockView(top)->width(), view.viewport()->width());
  }
}

// Where the link to `address` stands in `label`, as the label lays its rich text out.
QPoint linkPoint(const QLabel& label, const QString& address) {
  QTextDocument document;
  document.setDocumentMargin(0);
  document.setDefaultFont(label.font());
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WordWrap);
  document.setDefaultTextOption(wrap);
  document.setHtml(label.text());
  document.setTextWidth(label.contentsRect().width());
  (void)document.size();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      if (fragment.fragment().charFormat().anchorHref() != address)
        continue;
      const int at = fragment.fragment().position() - block.position() + fragment.fragment().length() / 2;
      const QTextLayout& lines = *block.layout();
      const QTextLine line = lines.lineForTextPosition(at);
      return label.contentsRect().topLeft() +
             QPoint(int(line.cursorToX(at)), int(lines.position().y() + line.y() + line.height() / 2));
    }
  }
  return {-1, -1};
}

// The blocks that get their views late, far down a long note, are the blocks the first ones
// are: a callout's body a column of its own, a diagram a card, text that selects and copies,
// links that open. A view that holds a selection stays when the reader scrolls far away.
TEST(MeetingMarkdownView, BlocksMadeLateAreWhatTheFirstAre) {
  ShownNote shown(test::ordinaryNote(60'000));
  MeetingMarkdownView& view = shown.view();
  shown.untilWhole();
  shown.bar().setValue(shown.bar().maximum());
  const qsizetype half = view.blockCount() / 2;
  QLabel* paragraph = nullptr;
  qsizetype paragraphIndex = -1;
  const MeetingMarkdownView* body = nullptr;
  const MermaidDiagramView* card = nullptr;
  qsizetype cardIndex = -1;
  for (qsizetype index = half; index < view.blockCount(); ++index) {
    QWidget* block = view.blockView(index);
    if (!block)
      continue;
    const QString kind = block->property("markdownBlock").toString();
    if (kind == QStringLiteral("paragraph") && qobject_cast<QLabel*>(block)->text().contains(u"<a ")) {
      paragraph = qobject_cast<QLabel*>(block);
      paragraphIndex = index;
    } else if (kind == QStringLiteral("callout")) {
      body = block->findChild<MeetingMarkdownView*>(QStringLiteral("calloutBody"));
    } else if (kind == QStringLiteral("diagram")) {
      card = qobject_cast<MermaidDiagramView*>(block);
      cardIndex = index;
    }
  }
  ASSERT_NE(paragraph, nullptr);
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->isNested());
  EXPECT_EQ(kinds(*body), (QStringList{"paragraph", "listItem"}));
  ASSERT_NE(card, nullptr);
  bool aTopicsDiagram = false;
  for (int topic = 4; topic < 1'000 && !aTopicsDiagram; topic += 4)
    aTopicsDiagram = card->code() == test::ordinaryDiagram(topic).chopped(1);
  EXPECT_TRUE(aTopicsDiagram) << card->code().toStdString();

  // A link opens its address, through the desktop's opener.
  WebOpener opener;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &opener, "open");
  const QString shownText = [&] {
    QTextDocument document;
    document.setHtml(paragraph->text());
    return document.toPlainText();
  }();
  const QRegularExpressionMatch address =
      QRegularExpression(QStringLiteral("href=\"(https://example\\.com/minutes/\\d+)\"")).match(paragraph->text());
  ASSERT_TRUE(address.hasMatch());
  const QPoint link = linkPoint(*paragraph, address.captured(1));
  ASSERT_GE(link.x(), 0);
  QTest::mouseClick(paragraph, Qt::LeftButton, {}, link);
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(address.captured(1))});

  // Its text selects and copies.
  paragraph->setSelection(0, 6);
  ASSERT_TRUE(paragraph->hasSelectedText());
  QTest::keyClick(paragraph, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), paragraph->selectedText());
  EXPECT_EQ(paragraph->selectedText(), shownText.left(6));

  // Far away, the selection stays where it was, with its view; the views around it went.
  const QPointer<QLabel> selected = paragraph;
  const qsizetype viewsAtTheEnd = view.blockViews().size();
  shown.bar().setValue(0);
  ASSERT_TRUE(selected);
  EXPECT_EQ(view.blockView(paragraphIndex), selected.data());
  EXPECT_TRUE(selected->hasSelectedText());
  EXPECT_EQ(view.blockView(paragraphIndex + 1), nullptr);
  EXPECT_LT(view.blockViews().size(), viewsAtTheEnd + 40);

  // The card made again, drawn, as the reader sees it.
  shown.bar().setValue(view.blockTop(cardIndex) - 60);
  const auto* again = qobject_cast<const MermaidDiagramView*>(view.blockView(cardIndex));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(test::eventually([&] { return again->isDrawn(); }, test::pageTimeout));
  test::saveShot(*shown.note.view, QStringLiteral("markdown-late-card"), std::chrono::seconds(2));
}

// A reader at the end of a note stays at its end while the blocks in sight change height: here
// a card just above the last paragraph, far taller once drawn than the card it stood for.
TEST(MeetingMarkdownView, TheReaderAtTheEndStaysThereWhileACardIsDrawn) {
  QString tall = QStringLiteral("graph TD\n  S%1[开始]").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
  for (int step = 1; step <= 8; ++step)
    tall += QStringLiteral(" --> N%1[第 %1 步]").arg(step);
  ShownNote shown(test::ordinaryNote(60'000, test::Diagrams::none) + QStringLiteral("\n\n```mermaid\n") + tall +
                  QStringLiteral("\n```\n\n最后一段。"));
  MeetingMarkdownView& view = shown.view();
  shown.untilWhole();
  const qsizetype last = view.blockCount() - 1;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  shown.bar().setValue(shown.bar().maximum());
  auto* card = qobject_cast<MermaidDiagramView*>(view.blockView(last - 1));
  ASSERT_NE(card, nullptr);
  const int before = card->height();
  ASSERT_TRUE(test::eventually([&] { return card->isDrawn(); }, test::pageTimeout));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  ASSERT_GT(card->height(), before + 100);
  EXPECT_EQ(shown.bar().value(), shown.bar().maximum());
  const QWidget* end = view.blockView(last);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->geometry().bottom() + 1, view.viewport()->height());
}

// A wheel notch over any block scrolls the note: no block takes a wheel it does not use (a
// callout's body is a column of its own, a card a picture, code a label, a table a grid).
TEST(MeetingMarkdownView, AWheelOverAnyBlockScrollsTheNote) {
  ShownNote shown(test::ordinaryNote(60'000));
  MeetingMarkdownView& view = shown.view();
  shown.untilWhole();
  QSet<QString> tried;
  for (int y = 0; y < shown.bar().maximum() / 2; y += view.viewport()->height()) {
    shown.bar().setValue(y);
    for (QWidget* block : view.blockViews()) {
      const QString kind = block->property("markdownBlock").toString();
      const QRect seen = block->geometry().intersected(view.viewport()->rect());
      if (tried.contains(kind) || seen.isEmpty())
        continue;
      SCOPED_TRACE(kind.toStdString());
      tried.insert(kind);
      const int before = shown.bar().value();
      QWidget* taker = test::wheelNotch(*view.viewport(), seen.center());
      EXPECT_EQ(taker, view.viewport()) << (taker ? taker->metaObject()->className() : "nothing") << " took it";
      EXPECT_GT(shown.bar().value(), before);
      shown.bar().setValue(before);
    }
  }
  EXPECT_EQ(tried, (QSet<QString>{"heading", "callout", "paragraph", "listItem", "quote", "table", "code",
                                   "rule", "diagram"}));
}

// The cards a view holds: what lives of them, by block.
QMap<qsizetype, QPointer<MermaidDiagramView>> cardsOf(const MeetingMarkdownView& view) {
  QMap<qsizetype, QPointer<MermaidDiagramView>> cards;
  for (qsizetype index = 0; index < view.blockCount(); ++index)
    if (auto* card = qobject_cast<MermaidDiagramView*>(view.blockView(index)))
      cards.insert(index, card);
  return cards;
}

// Paging down a long note, the cards far out of sight go as the other views do, so the cards
// there are follow the screen, not the note; a card comes back as the reader left it (its
// source shown), and one whose zoom window is open stays while it is.
TEST(MeetingMarkdownView, CardsFarFromSightGoAndComeBackAsTheReaderLeftThem) {
  ShownNote shown(test::ordinaryNote(300'000));
  MeetingMarkdownView& view = shown.view();
  shown.untilWhole();
  const int page = view.viewport()->height();
  qsizetype marked = -1;
  QPointer<MermaidDiagramView> markedCard;
  int mostAlive = 0;
  int farthest = 0;
  int pages = 0;
  QSet<qsizetype> seen;
  for (int y = 0; y <= shown.bar().maximum(); y += page) {
    shown.bar().setValue(y);
    const QMap<qsizetype, QPointer<MermaidDiagramView>> alive = cardsOf(view);
    if (marked < 0 && !alive.isEmpty()) {
      marked = alive.firstKey();
      markedCard = alive.first();
      markedCard->toggleSource();
    }
    seen.unite(QSet<qsizetype>(alive.keyBegin(), alive.keyEnd()));
    mostAlive = std::max(mostAlive, int(alive.size()));
    for (auto card = alive.begin(); card != alive.end(); ++card)
      farthest = std::max(farthest, std::abs(view.blockTop(card.key()) - y));
    // A card is a picture: no web page of its own to start or to keep.
    pages = std::max(pages, int(view.findChildren<QWebEnginePage*>().size()));
  }
  EXPECT_EQ(pages, 0);
  // Every card there was stood within a few screens of the one in sight.
  EXPECT_LT(farthest, 6 * page);
  EXPECT_GT(seen.size(), 20);
  EXPECT_LT(mostAlive, 8);
  ASSERT_GE(marked, 0);
  EXPECT_TRUE(markedCard.isNull()) << "the card far up stayed";

  // Back there, the card shows its source again, as it was left.
  shown.bar().setValue(view.blockTop(marked));
  auto* back = qobject_cast<MermaidDiagramView*>(view.blockView(marked));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isShowingSource());
  EXPECT_EQ(back->height(), view.blockHeight(marked));

  // With its zoom window open, a card stays however far the reader goes; once it closes, the
  // card goes too.
  back->toggleSource();
  back->openZoom();
  const QPointer<MermaidDiagramView> zoomed = back;
  shown.bar().setValue(shown.bar().maximum());
  EXPECT_TRUE(zoomed);
  zoomed->zoomWindow()->close();
  ASSERT_TRUE(test::eventually([&] { return !zoomed || zoomed->zoomWindow() == nullptr; }));
  shown.bar().setValue(shown.bar().maximum() / 2);
  EXPECT_TRUE(zoomed.isNull());
}

// A note of over a million characters is parsed away from the window: the text set, the
// window goes on at once, and the blocks come a turn later. A newer text set meanwhile wins.
TEST(MeetingMarkdownView, AVeryLongNoteIsParsedAwayFromTheWindow) {
  const QString longNote = QStringLiteral("# 长\n\n") + QStringLiteral("plain words ").repeated(90'000);
  MeetingMarkdownView view;
  view.setText(longNote);
  EXPECT_EQ(view.blockCount(), 0);
  EXPECT_FALSE(view.isComplete());
  test::processEventsUntil([&] { return view.blockCount() > 0; });
  EXPECT_EQ(kinds(view).value(0), QStringLiteral("heading"));
  EXPECT_EQ(view.blockCount(), 2);

  view.setText(longNote + QStringLiteral("\n\n尾"));
  view.setText(QStringLiteral("## 短"));
  ASSERT_EQ(view.blockCount(), 1);
  // The parse of the long text ends, and its result reaches the window, before this timer.
  QThreadPool::globalInstance()->waitForDone();
  bool later = false;
  QTimer::singleShot(0, [&later] { later = true; });
  test::processEventsUntil([&] { return later && view.isComplete(); });
  EXPECT_EQ(kinds(view), QStringList{"heading"});
  EXPECT_EQ(view.text(), QStringLiteral("## 短"));
}

// Long paragraphs of openers that never close stay literal, however many there are.
TEST(MeetingMarkdownView, ManyUnclosedOpenersStayLiteral) {
  for (const char* unit : {"*a ", "[a](", "_a ", "**a ", "~~a "}) {
    SCOPED_TRACE(unit);
    QString source;
    while (source.size() < 20'000)
      source += QString::fromLatin1(unit);
    EXPECT_EQ(MeetingMarkdownView::inlineText(source),
              QStringLiteral("<span style=\"white-space: pre-wrap;\">") + source +
                  QStringLiteral("</span>"));
  }
}

TEST(MeetingMarkdownView, InlineMarkupBecomesRichTextAndWhatDoesNotCloseStaysLiteral) {
  struct Case {
    const char* name;
    QString source;
    QString html;  // the inside of the white-space-keeping span
  };
  const QList<Case> cases = {
      {"strong and emphasis", "**粗** 与 *斜* 和 _下_", "<b>粗</b> 与 <i>斜</i> 和 <i>下</i>"},
      {"strike-through", "~~删~~", "<s>删</s>"},
      {"code span hides markup", "`a*b*c` 和 ``x`y``", "<code>a*b*c</code> 和 <code>x`y</code>"},
      {"unclosed markup stays", "**未闭合 与 `孤单", "**未闭合 与 `孤单"},
      {"white space and lines kept", "a  b\n  c", "a  b\n  c"},
      {"markup-like text is escaped", "<script>x</script> & \"", "&lt;script&gt;x&lt;/script&gt; &amp; &quot;"},
      {"escaped delimiter", "\\*不是强调\\*", "*不是强调*"},
      {"web link", "[主页](https://example.com/a?b=1)", "<a href=\"https://example.com/a?b=1\">主页</a>"},
      {"script address dropped", "[点我](javascript:alert(1))", "点我"},
      {"an inner opener without closer", "*a *b c*", "<i>a *b c</i>"},
      {"a single delimiter inside strong", "**a*b**", "<b>a*b</b>"},
      {"strong closes at the first closer", "**a **b**", "<b>a **b</b>"},
      {"three delimiters stay", "***x***", "***x***"},
      {"a closer after white space does not close", "** a** and _a_b_", "** a** and <i>a</i>b_"},
      {"strike-through needs exactly two", "~~~a~~~ ~a~", "~~~a~~~ ~a~"},
      {"a delimiter in a code span inside emphasis", "*a `*` b*", "<i>a <code>*</code> b</i>"},
      {"a code span of a shorter fence inside", "```a``b```", "<code>a``b</code>"},
      {"parentheses pair up in an address", "[a *b*](http://x.y/(1))",
       "<a href=\"http://x.y/(1)\">a <i>b</i></a>"},
      {"an address without its parenthesis", "[a](http://x.y", "[a](http://x.y"},
      {"a label cut by a bracket", "[a]](http://e.com)", "[a]](http://e.com)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MeetingMarkdownView::inlineText(c.source),
              QStringLiteral("<span style=\"white-space: pre-wrap;\">") + c.html +
                  QStringLiteral("</span>"));
  }
}

} // namespace
} // namespace tov

#include "MeetingMarkdownViewTest.moc"
