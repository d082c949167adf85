/*
 * Tests the data behind the diagram pages: palette colours, the keys and eviction order of the
 * drawing cache, and the JSON and HTML text built from a palette and a source. Pages are examined
 * here as strings, cut into script elements by a small helper, so these tests load none of them.
 * Creating a static object also registers a check with GoogleTest that runs before the tests and
 * stops a run that has selected page tests without the diagram script. One test starts child
 * processes with an environment variable set to watch that check fail. The cache is shared by the
 * whole process, so its tests must use keys of their own and fill it themselves.
 */
#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidSupport.h"
#include "TovCore/Support/Json.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tov {
namespace {

// The suites whose tests draw real diagram pages and wait for them.
const QStringList pageSuites{QStringLiteral("MermaidWebView"), QStringLiteral("MermaidPages"),
                             QStringLiteral("MermaidDiagramView"),
                             QStringLiteral("MermaidDiagramOnScreen"),
                             QStringLiteral("MermaidDrawings")};

// Without the pinned diagram script, every page test waited two minutes for its page before
// failing (40 minutes for the suite). A run that selects one now fails at once, before any
// test runs, saying what is missing and which command puts it there. With
// COLLOQUAY_TEST_WITHOUT_DIAGRAM_SCRIPT set a run takes the script for missing, so that the
// check itself is tested.
class DiagramScriptCheck : public ::testing::Environment {
public:
  // GoogleTest calls this after it has applied the test filter and before the first test. A fatal
  // failure here makes it skip the tests, which is what turns a long wait into an immediate end.
  void SetUp() override {
    // The variable counts as soon as it is set, whatever its value, even an empty one.
    const bool missing = !MermaidSupport::mermaidScript() ||
                         qEnvironmentVariableIsSet("COLLOQUAY_TEST_WITHOUT_DIAGRAM_SCRIPT");
    if (!missing)
      return;
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    for (int suite = 0; suite < run.total_test_suite_count(); ++suite) {
      const ::testing::TestSuite& tests = *run.GetTestSuite(suite);
      // The count covers only tests the filter selected, so a run of the palette tests alone
      // passes without the script. GTEST_FAIL returns from SetUp, so the message appears once even
      // when several page suites are selected. A new suite that draws pages has to be added to the
      // list by its exact name to be covered.
      if (tests.test_to_run_count() > 0 && pageSuites.contains(QString::fromUtf8(tests.name())))
        GTEST_FAIL() << "The pinned diagram script (mermaid.min.js) is not in this build, and the "
                        "diagram tests draw with it: run scripts/install-deps, which puts it into "
                        "third_party/mermaid, then build again.";
    }
  }
};

// The initialiser does the work: it registers the check during static initialisation, before main
// can start the tests. GoogleTest takes ownership of the object, so nothing here may delete it.
[[maybe_unused]] const ::testing::Environment* const diagramScriptCheck =
    ::testing::AddGlobalTestEnvironment(new DiagramScriptCheck);

// A run of a diagram test without the script: it fails before the test's body runs, and says
// to run scripts/install-deps.
TEST(MermaidSupport, AnyDiagramTestFailsAtOnceWithoutThePinnedScript) {
  // Starts from a copy of this process's environment, so that the child keeps settings such as its
  // library paths and display and differs only in the added variable.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("COLLOQUAY_TEST_WITHOUT_DIAGRAM_SCRIPT"), QStringLiteral("1"));
  // A test of a card's page, and one of the shared page that draws the cards' pictures.
  const QString diagramTests[] = {
      QStringLiteral("MermaidWebView.RendersAFlowchartAndShowsItAgainFromTheCache"),
      QStringLiteral("MermaidDrawings.ACardOfADiagramDrawnBeforeShowsItsPictureAtOnce")};
  for (const QString& diagramTest : diagramTests) {
    SCOPED_TRACE(diagramTest.toStdString());
    QProcess child;
    child.setProcessEnvironment(environment);
    // Joins standard error to standard output, so the single readAll below sees the message
    // whichever stream it went to.
    child.setProcessChannelMode(QProcess::MergedChannels);
    test::startChildTest(child, diagramTest);
    // One minute is less than the two minutes a page test would wait, so a child that got as far
    // as waiting for its page fails here.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_NE(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("run scripts/install-deps"))) << output.toStdString();
    // The environment's failure leaves the test skipped, its page never asked for.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 0 tests"))) << output.toStdString();
  }
}

TEST(MermaidPalette, HoldsTheColoursOfBothAppearances) {
  const MermaidPalette& light = MermaidPalette::light();
  const MermaidPalette& dark = MermaidPalette::dark();
  // Each row pairs both appearances of one field with the expected values, and its name goes into
  // the trace so that a failure tells which colour is wrong.
  struct Case {
    const char* field;
    QString lightValue, darkValue;
    QString expectedLight, expectedDark;
  };
  const Case cases[] = {
      {"background", light.backgroundHex, dark.backgroundHex, "#FFFFFF", "#2A241F"},
      {"cardBorder", light.cardBorderHex, dark.cardBorderHex, "#E4DDD0", "#3A332B"},
      {"nodeFill", light.nodeFillHex, dark.nodeFillHex, "#FBF9F5", "#1F1B17"},
      {"nodeStroke", light.nodeStrokeHex, dark.nodeStrokeHex, "#D8CFC0", "#463D34"},
      {"clusterFill", light.clusterFillHex, dark.clusterFillHex, "#F3EFE7", "#26211C"},
      {"text", light.textHex, dark.textHex, "#3D342B", "#EBE2D5"},
      {"muted", light.mutedHex, dark.mutedHex, "#6E6256", "#A89A88"},
      {"line", light.lineHex, dark.lineHex, "#8C7E6E", "#8E8070"},
      {"accent", light.accentHex, dark.accentHex, "#A54832", "#E28A72"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(c.lightValue, c.expectedLight);
    EXPECT_EQ(c.darkValue, c.expectedDark);
  }
  // Order matters as well as content: the theme variables take pie1 to pie6 from this list by
  // position.
  EXPECT_EQ(light.pieColors, (QStringList{"#A54832", "#8C6D53", "#6E7F71", "#C48F65", "#7A6F64",
                                          "#9A7378"}));
  EXPECT_EQ(dark.pieColors, (QStringList{"#E28A72", "#A6866A", "#7E9181", "#C7966B", "#8C8074",
                                         "#B38880"}));
  EXPECT_FALSE(light.isDark);
  EXPECT_TRUE(dark.isDark);
  // Compares addresses, not colours: the lookup by appearance must return the shared palette
  // itself, not an equal copy.
  EXPECT_EQ(&MermaidPalette::forAppearance(true), &dark);
}

TEST(MermaidSVGCache, KeysTheTrimmedSourceAndTheAppearance) {
  // SHA-256 of "v3|graph TD\nA-->B|light", computed independently.
  const QString key = MermaidSVGCache::key(u"graph TD\nA-->B", false);
  EXPECT_EQ(key, "b87620d751218ce63e8bc956c261b191377f49e290535f48a6b7b78d5d11a952");
  // White space around the source is dropped before hashing, line breaks included, so a source
  // with extra blank lines finds the same drawing.
  EXPECT_EQ(MermaidSVGCache::key(u" \n\tgraph TD\nA-->B\n\n  ", false), key);
  // White space inside the source counts, although both spellings describe the same diagram.
  EXPECT_NE(MermaidSVGCache::key(u"graph TD\nA --> B", false), key);
  EXPECT_NE(MermaidSVGCache::key(u"graph TD\nA-->B", true), key);
}

// The cache is process-wide: these keys are the test's own, and 64 of them push out
// whatever other tests stored before.
TEST(MermaidSVGCache, EvictsTheFirstStoredKeyAndKeepsTheAgeOfARestoredOne) {
  QStringList keys;
  for (int i = 0; i < 67; ++i)
    keys.append(MermaidSVGCache::key(QStringLiteral("graph LR\nE%1-->F").arg(i), false));
  // These 64 stores fill the cache, leaving keys[0] the oldest. Heights run from 100 to 163, so
  // each entry can be told from its neighbours: keys[1] has 101.
  for (int i = 0; i < 64; ++i)
    MermaidSVGCache::store(keys[i], QStringLiteral("<svg>%1</svg>").arg(i), 100 + i);

  ASSERT_TRUE(MermaidSVGCache::lookup(keys[0]));  // a lookup does not make it younger
  MermaidSVGCache::store(keys[64], QStringLiteral("<svg>64</svg>"), 164);
  // The store of keys[64] was one key too many for the limit of 64, so the oldest went. Had the
  // lookup above refreshed keys[0], keys[1] would have been evicted instead.
  EXPECT_FALSE(MermaidSVGCache::lookup(keys[0]));
  EXPECT_EQ(MermaidSVGCache::lookup(keys[1]), (MermaidSVGCache::Entry{"<svg>1</svg>", 101}));
  EXPECT_TRUE(MermaidSVGCache::lookup(keys[64]));

  // Storing again under a present key overwrites it in place and evicts nothing...
  MermaidSVGCache::store(keys[1], QStringLiteral("<svg>again</svg>"), 7);
  // The height 7 comes back unchanged: the cache applies no minimum of its own to what it is
  // given.
  EXPECT_EQ(MermaidSVGCache::lookup(keys[1]), (MermaidSVGCache::Entry{"<svg>again</svg>", 7}));
  EXPECT_TRUE(MermaidSVGCache::lookup(keys[2]));
  // ...and the key stays the oldest.
  MermaidSVGCache::store(keys[65], QStringLiteral("<svg>65</svg>"), 165);
  // Before this store the cache held keys[1] to keys[64]. If overwriting had made keys[1] younger,
  // keys[2] would have been the one to go.
  EXPECT_FALSE(MermaidSVGCache::lookup(keys[1]));
  EXPECT_TRUE(MermaidSVGCache::lookup(keys[2]));
}

TEST(MermaidSupport, ThemeVariablesFollowThePaletteExceptThePieSectionText) {
  for (const MermaidPalette* palette : {&MermaidPalette::light(), &MermaidPalette::dark()}) {
    SCOPED_TRACE(palette->isDark ? "dark" : "light");
    const QString text = MermaidSupport::themeVariablesJSON(*palette);
    const json::Json object = json::parse(text);
    const json::Json expected = {
        {"background", palette->backgroundHex},
        {"primaryColor", palette->nodeFillHex},
        {"primaryTextColor", palette->textHex},
        {"primaryBorderColor", palette->nodeStrokeHex},
        {"lineColor", palette->lineHex},
        {"secondaryColor", palette->clusterFillHex},
        {"secondaryBorderColor", palette->cardBorderHex},
        {"secondaryTextColor", palette->textHex},
        {"tertiaryColor", palette->clusterFillHex},
        {"tertiaryTextColor", palette->textHex},
        {"tertiaryBorderColor", palette->cardBorderHex},
        {"clusterBkg", palette->clusterFillHex},
        {"clusterBorder", palette->cardBorderHex},
        {"actorBkg", palette->nodeFillHex},
        {"actorBorder", palette->nodeStrokeHex},
        {"actorTextColor", palette->textHex},
        {"signalColor", palette->lineHex},
        {"signalTextColor", palette->textHex},
        {"noteBkgColor", palette->clusterFillHex},
        {"noteBorderColor", palette->nodeStrokeHex},
        {"noteTextColor", palette->textHex},
        {"edgeLabelBackground", palette->backgroundHex},
        {"dropShadow", palette->nodeShadow},
        {"pie1", palette->pieColors[0]},
        {"pie2", palette->pieColors[1]},
        {"pie3", palette->pieColors[2]},
        {"pie4", palette->pieColors[3]},
        {"pie5", palette->pieColors[4]},
        {"pie6", palette->pieColors[5]},
        {"pieStrokeColor", palette->backgroundHex},
        {"pieOuterStrokeColor", palette->cardBorderHex},
        {"pieSectionTextColor", "#FFFFFF"},
        {"pieTitleTextColor", palette->textHex},
        {"pieLegendTextColor", palette->textHex},
        {"fontFamily", "-apple-system, BlinkMacSystemFont, 'PingFang SC', 'Noto Sans CJK SC', "
                       "'Helvetica Neue', sans-serif"},
        {"fontSize", "14px"},
    };
    // Compares the whole object, so a variable added to or dropped from the theme fails here until
    // the list above follows. Order plays no part in this comparison; the text checks below cover
    // it.
    EXPECT_EQ(object, expected);
    // Compact, members sorted: the same palette always gives the same text.
    EXPECT_EQ(text, json::recordQString(expected));
    // The palette's background comes first in the list above, but actorBkg is the smallest name,
    // so it must open the sorted text.
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\"actorBkg\":")));
  }
}

TEST(MermaidSupport, SecondRendererOptionsAreCompactAndSorted) {
  // The short names draw on the palette: "surface" is the node fill, "fg" the text colour and
  // "series" the pie colours. "border" is the node stroke, #463D34, not the card border, #3A332B.
  EXPECT_EQ(MermaidSupport::beautifulOptionsJSON(MermaidPalette::dark()),
            QStringLiteral(R"({"accent":"#E28A72","bg":"#2A241F","border":"#463D34",)"
                           R"("fg":"#EBE2D5","font":"PingFang SC","layerSpacing":44,)"
                           R"("line":"#8E8070","muted":"#A89A88","nodeSpacing":28,"padding":24,)"
                           R"("series":["#E28A72","#A6866A","#7E9181","#C7966B","#8C8074",)"
                           R"("#B38880"],"surface":"#1F1B17"})"));
}

// The script elements of a document, as the HTML parser would cut them: every opening
// tag paired with the first closing tag after it.
struct ScriptElement {
  // The whole tag with its attributes, which is where the nonce test looks for the nonce.
  QString openingTag;
  // The text between the two tags, without either of them.
  QString body;
};

// Walks the document from one closing tag to the next opening tag. An opening tag without a closer
// ends the walk and is not returned, so a broken page shows up as too few elements.
QList<ScriptElement> scriptElements(const QString& document) {
  QList<ScriptElement> elements;
  static const QRegularExpression opening(QStringLiteral("<script\\b[^>]*>"),
                                          QRegularExpression::CaseInsensitiveOption);
  // An HTML parser ends a script at the name followed by white space, a slash or ">", in either
  // case of letters. "</SCRIPT >" therefore closes one too, and a search for "</script>" alone
  // would miss it.
  static const QRegularExpression closing(QStringLiteral("</script[\\s/>]"),
                                          QRegularExpression::CaseInsensitiveOption);
  qsizetype from = 0;
  for (;;) {
    const QRegularExpressionMatch open = opening.match(document, from);
    if (!open.hasMatch())
      break;
    // The search starts right after the opening tag, so a second "<script>" inside the body is
    // part of the body, not an element of its own.
    const QRegularExpressionMatch close = closing.match(document, open.capturedEnd());
    if (!close.hasMatch())
      break;
    // For "<script>x</script>" the opening tag ends at 8 and the closer starts at 9, which gives a
    // body of one character.
    elements.append({open.captured(), document.mid(open.capturedEnd(),
                                                    close.capturedStart() - open.capturedEnd())});
    from = close.capturedEnd();
  }
  return elements;
}

// Returns the nonce from the page's script policy, or an empty string when there is none. Callers
// must check the length first, since an empty nonce would otherwise be compared as if it were
// real.
QString cspNonce(const QString& document) {
  static const QRegularExpression nonce(QStringLiteral("script-src 'nonce-([A-Za-z0-9+/=]+)'"));
  return nonce.match(document).captured(1);
}

TEST(MermaidSupport, DiagramSourceCannotCloseItsScriptElement) {
  // Gathers the text that could disturb a script element: closers in both cases, the
  // "<!--<script>" sequence that changes how a parser looks for the closer, and the two Unicode
  // line separators, which older JavaScript does not allow in a string literal.
  const QString hostile = QStringLiteral(
      "graph TD\nA[\"</script><script>window.cqPwned = 1</script>\"] --> B\n"
      "%% <!--<script> \u2028 \u2029 </SCRIPT >");
  const std::optional<QString> literal = MermaidSupport::sourceLiteral(hostile);
  ASSERT_TRUE(literal);
  // Escaping each "<" covers tags and comment openers alike, so no list of dangerous words is
  // needed.
  EXPECT_FALSE(literal->contains(QLatin1Char('<')));
  EXPECT_FALSE(literal->contains(QChar(0x2028)));
  EXPECT_FALSE(literal->contains(QChar(0x2029)));
  EXPECT_EQ(json::parse(*literal).get<QString>(), hostile);  // still the same text

  const QString fakeMermaid = QStringLiteral("window.mermaid = {}; // '</script>' and '</SCRIPT >' inside");
  const std::optional<QString> document = MermaidSupport::renderDocument(
      hostile, MermaidPalette::light(), false, fakeMermaid, std::nullopt);
  ASSERT_TRUE(document);
  const QString drawing = MermaidSupport::drawingDocument(fakeMermaid, std::nullopt);
  for (const QString* page : {&*document, &drawing}) {
    const QList<ScriptElement> scripts = scriptElements(*page);
    // The channel script, the renderer and the page's own script, each whole, the renderer's
    // closing tags inert and as written otherwise.
    ASSERT_EQ(scripts.size(), 3);
    // The size check above must stay fatal, because the lines from here on index into the list.
    EXPECT_TRUE(scripts[1].body.startsWith(QStringLiteral("window.mermaid = {};")));
    // In a JavaScript string "\/" is just "/", so the escaped closer keeps its meaning there.
    // Renderer code cannot have every "<" replaced as the source literal does, since "<" is also
    // an operator.
    EXPECT_TRUE(scripts[1].body.contains(QStringLiteral("'<\\/script>' and '<\\/SCRIPT >' inside")));
    EXPECT_TRUE(page->endsWith(QStringLiteral("</script></body></html>")));
  }
  // Only the render page carries the source, in its third script; the drawing page is built
  // without one.
  EXPECT_TRUE(scriptElements(*document)[2].body.contains(*literal));
}

TEST(MermaidSupport, EveryPageRunsOnlyItsOwnScriptsUnderAFreshNonce) {
  const std::optional<QString> first = MermaidSupport::renderDocument(
      u"graph TD\nA-->B", MermaidPalette::light(), true, QStringLiteral("window.mermaid={};"),
      QStringLiteral("window.BeautifulMermaid={};"));
  const std::optional<QString> second = MermaidSupport::renderDocument(
      u"graph TD\nA-->B", MermaidPalette::light(), true, QStringLiteral("window.mermaid={};"),
      std::nullopt);
  const QString cached =
      MermaidSupport::cachedDocument(QStringLiteral("<svg><script>window.cqPwned=1</script></svg>"),
                                     MermaidPalette::dark(), false);
  const QString drawing = MermaidSupport::drawingDocument(QStringLiteral("window.mermaid={};"),
                                                          QStringLiteral("window.BeautifulMermaid={};"));
  ASSERT_TRUE(first && second);
  for (const QString* document : {&*first, &*second, &cached, &drawing}) {
    const QString nonce = cspNonce(*document);
    // Fatal, so that a page without a nonce stops here instead of passing the checks below with an
    // empty value.
    ASSERT_GE(nonce.size(), 16);
    EXPECT_FALSE(document->contains(QStringLiteral("script-src 'unsafe-inline'")));
    for (const ScriptElement& script : scriptElements(*document)) {
      if (script.body.contains(QStringLiteral("window.cqPwned")))
        continue;  // the stored drawing's own script: it carries no nonce, so it never runs
      // The tag must carry the nonce of its own page's policy; one taken from another page would
      // not match.
      EXPECT_TRUE(script.openingTag.contains(QStringLiteral("nonce=\"%1\"").arg(nonce)))
          << script.openingTag.toStdString();
    }
  }
  // Both pages have the same source, palette and variant, so an equal nonce would mean it was
  // fixed or derived from the input.
  EXPECT_NE(cspNonce(*first), cspNonce(*second));
  EXPECT_TRUE(cached.contains(QStringLiteral("<svg><script>window.cqPwned=1<\\/script></svg>")));
}

TEST(MermaidSupport, NoRenderPageWithoutTheMermaidScript) {
  // A script for the second renderer is supplied and still does not suffice: without Mermaid's own
  // script the result is empty.
  EXPECT_FALSE(MermaidSupport::renderDocument(u"graph TD\nA-->B", MermaidPalette::light(), false,
                                              std::nullopt, QStringLiteral("x")));
}

TEST(MermaidSupport, ThePinnedScriptIsInTheResources) {
  const std::optional<QString>& script = MermaidSupport::mermaidScript();
  ASSERT_TRUE(script) << "run scripts/install-deps, then build again";
  EXPECT_TRUE(script->contains(QStringLiteral("mermaid")));
  // The second renderer's script is expected to be absent from the resources, so code that asks
  // for it must cope with an empty result.
  EXPECT_FALSE(MermaidSupport::beautifulMermaidScript());
}

} // namespace
} // namespace tov
