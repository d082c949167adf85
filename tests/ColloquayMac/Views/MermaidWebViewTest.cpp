#include "ColloquayMac/Diagrams/MermaidPageServer.h"
#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"
#include "ColloquayMac/Diagrams/MermaidSupport.h"
#include "ColloquayMac/Diagrams/MermaidWebView.h"
#include "tests/ColloquayMac/Views/WebPageTestSupport.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tov {
namespace {

using test::evaluate;
constexpr int pageTimeoutMs = int(std::chrono::milliseconds(test::pageTimeout).count());

// Waits for the drawing of `code` to reach the cache, which happens when its page posts "ok".
bool waitUntilCached(const QString& code, bool isDark) {
  return QTest::qWaitFor(
      [&] { return MermaidSVGCache::lookup(MermaidSVGCache::key(code, isDark)).has_value(); },
      pageTimeoutMs);
}

TEST(MermaidWebView, RendersAFlowchartAndShowsItAgainFromTheCache) {
  const QString code = QStringLiteral("flowchart TD\n  A[开始] --> B{检查}\n  B -->|是| C[结束]\n");
  MermaidWebView first;
  QSignalSpy heights(&first, &MermaidWebView::heightReported);
  QSignalSpy failures(&first, &MermaidWebView::renderFailed);
  first.resize(600, 180);
  first.setInputs(code, MermaidPalette::light(), false);
  EXPECT_EQ(first.loadedPageKind(), MermaidWebView::PageKind::render);
  ASSERT_TRUE(waitUntilCached(code, false));
  const MermaidSVGCache::Entry entry = *MermaidSVGCache::lookup(first.cacheKey());
  EXPECT_TRUE(entry.svg.contains(QStringLiteral("<svg")));
  EXPECT_GE(entry.height, 80);
  ASSERT_FALSE(heights.isEmpty());
  EXPECT_EQ(heights.last().at(0).toDouble(), entry.height);
  EXPECT_TRUE(failures.isEmpty());
  // The drawing was laid out: its natural width caps it, and its text was drawn.
  EXPECT_TRUE(evaluate(first.page(), QStringLiteral("document.querySelector('#cq-wrap svg')"
                                                     ".style.maxWidth.endsWith('px')"))
                  .toBool());
  EXPECT_TRUE(entry.svg.contains(QStringLiteral("开始")));

  // Leading and trailing white space do not matter to the cache.
  MermaidWebView second;
  QSignalSpy secondHeights(&second, &MermaidWebView::heightReported);
  second.resize(600, 180);
  second.setInputs(QStringLiteral("\n") + code.trimmed(), MermaidPalette::light(), false);
  EXPECT_EQ(second.loadedPageKind(), MermaidWebView::PageKind::cached);
  // The stored height arrives before the page loads, then the page's own measurement.
  ASSERT_EQ(secondHeights.size(), 1);
  EXPECT_EQ(secondHeights.at(0).at(0).toDouble(), entry.height);
  ASSERT_TRUE(secondHeights.wait(pageTimeoutMs));
  EXPECT_GE(secondHeights.last().at(0).toDouble(), 80);
  // No renderer was loaded into the cached page.
  EXPECT_EQ(evaluate(second.page(), QStringLiteral("typeof window.mermaid")).toString(),
            QStringLiteral("undefined"));
  EXPECT_TRUE(evaluate(second.page(), QStringLiteral("!!document.querySelector('#cq-wrap svg')"))
                  .toBool());
}

TEST(MermaidWebView, ReportsAFailureForADanglingArrowAndStoresNothing) {
  const QString code = QStringLiteral("graph TD\nA-->");
  MermaidWebView view;
  QSignalSpy failures(&view, &MermaidWebView::renderFailed);
  view.setInputs(code, MermaidPalette::dark(), false);
  ASSERT_TRUE(failures.wait(pageTimeoutMs));
  EXPECT_FALSE(MermaidSVGCache::lookup(view.cacheKey()));
}

TEST(MermaidWebView, ASourceHoldingAScriptCloserStillRendersAsADiagram) {
  const QString code = QStringLiteral(
      "graph LR\n  A[\"</script><script>window.cqPwned = 1</script>\"] --> B[\"\u2028end\"]");
  MermaidWebView view;
  QSignalSpy failures(&view, &MermaidWebView::renderFailed);
  view.setInputs(code, MermaidPalette::light(), false);
  ASSERT_TRUE(waitUntilCached(code, false));
  EXPECT_TRUE(failures.isEmpty());
  EXPECT_EQ(evaluate(view.page(), QStringLiteral("typeof window.cqPwned")).toString(),
            QStringLiteral("undefined"));
}

TEST(MermaidWebView, KeepsItsPageUntilSourceAppearanceOrVariantChange) {
  const QString code = QStringLiteral("graph TD\n  Keep --> Page");
  MermaidWebView view;
  view.setInputs(code, MermaidPalette::light(), false);
  const QUrl first = view.page()->requestedUrl();
  view.setInputs(code + QStringLiteral("\n"), MermaidPalette::light(), false);
  EXPECT_EQ(view.page()->requestedUrl(), first);
  view.setInputs(code, MermaidPalette::light(), true);
  const QUrl interactive = view.page()->requestedUrl();
  EXPECT_NE(interactive, first);
  view.setInputs(code, MermaidPalette::dark(), true);
  EXPECT_NE(view.page()->requestedUrl(), interactive);
}

TEST(MermaidWebView, ZoomCommandsMoveTheStageOncePerCommand) {
  const QString code = QStringLiteral("graph TD\n  Z1[缩放] --> Z2[图表]\n  Z1 --> Z3");
  MermaidWebView view;
  view.resize(900, 620);
  view.show();
  view.setInputs(code, MermaidPalette::light(), true);
  ASSERT_TRUE(waitUntilCached(code, false));
  const QString readTransform =
      QStringLiteral("document.getElementById('cq-stage').style.transform");
  const QString fitted = evaluate(view.page(), readTransform).toString();
  ASSERT_TRUE(fitted.startsWith(QStringLiteral("translate3d("))) << fitted.toStdString();

  const auto scaleOf = [](const QString& transform) {
    static const QRegularExpression scale(QStringLiteral("scale\\(([0-9.]+)\\)"));
    return scale.match(transform).captured(1).toDouble();
  };
  // CSS keeps six significant digits of the scale.
  constexpr double tolerance = 1e-4;
  const MermaidZoomCommand zoomIn = MermaidZoomCommand::make(MermaidZoomCommand::Kind::zoomIn);
  view.applyZoomCommand(zoomIn);
  const QString once = evaluate(view.page(), readTransform).toString();
  EXPECT_NEAR(scaleOf(once), scaleOf(fitted) * 1.25, tolerance);
  view.applyZoomCommand(zoomIn);  // the same command, seen on another update
  EXPECT_EQ(evaluate(view.page(), readTransform).toString(), once);
  view.applyZoomCommand(MermaidZoomCommand::make(MermaidZoomCommand::Kind::zoomIn));
  EXPECT_NEAR(scaleOf(evaluate(view.page(), readTransform).toString()),
              scaleOf(fitted) * 1.25 * 1.25, tolerance);
  view.applyZoomCommand(MermaidZoomCommand::make(MermaidZoomCommand::Kind::zoomOut));
  EXPECT_NEAR(scaleOf(evaluate(view.page(), readTransform).toString()), scaleOf(once), tolerance);
  view.applyZoomCommand(MermaidZoomCommand::make(MermaidZoomCommand::Kind::reset));
  EXPECT_EQ(evaluate(view.page(), readTransform).toString(), fitted);
}

TEST(MermaidWebView, LinksScriptedNavigationAndNewWindowsLeadNowhere) {
  const QString code = QStringLiteral("graph TD\n  L1[链接] --> L2");
  MermaidWebView view;
  view.setInputs(code, MermaidPalette::light(), false);
  ASSERT_TRUE(waitUntilCached(code, false));
  const QUrl page = view.page()->url();
  ASSERT_EQ(page.scheme(), MermaidPageServer::scheme());

  EXPECT_TRUE(evaluate(view.page(), QStringLiteral("window.open('https://example.com/') === null"))
                  .toBool());
  const QList<std::pair<const char*, QString>> navigations = {
      {"link", QStringLiteral("var a = document.createElementNS('http://www.w3.org/2000/svg', 'a');"
                              "a.setAttribute('href', 'https://example.com/x');"
                              "document.querySelector('#cq-wrap svg').appendChild(a);"
                              "a.dispatchEvent(new MouseEvent('click', {bubbles: true})); true")},
      {"script", QStringLiteral("location.href = '%1:page/other'; true").arg(MermaidPageServer::scheme())},
  };
  for (const auto& [name, script] : navigations) {
    SCOPED_TRACE(name);
    // A navigation that is refused still ends its load, as a failed one.
    QSignalSpy loads(view.page(), &QWebEnginePage::loadFinished);
    evaluate(view.page(), script);
    ASSERT_TRUE(!loads.isEmpty() || loads.wait(pageTimeoutMs));
    EXPECT_FALSE(loads.first().at(0).toBool());
    EXPECT_EQ(view.page()->url(), page);
    EXPECT_TRUE(evaluate(view.page(), QStringLiteral("!!document.querySelector('#cq-wrap svg')"))
                    .toBool());
  }
}

TEST(MermaidWebView, CardHandsWheelEventsToTheScrollAreaAroundIt) {
  const QString code = QStringLiteral("graph TD\n  W1[滚动] --> W2");
  QScrollArea area;
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* view = new MermaidWebView;
  view->setFixedHeight(200);
  layout->addWidget(view);
  layout->addSpacing(3000);
  area.setWidget(content);
  area.setWidgetResizable(true);
  area.resize(500, 400);
  area.show();
  view->setInputs(code, MermaidPalette::light(), false);
  ASSERT_TRUE(waitUntilCached(code, false));
  QWidget* surface = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // The web engine draws into a widget of its own inside the view.
    for (QWidget* child : view->findChildren<QWidget*>())
      if (child->focusProxy() && !surface)
        surface = child->focusProxy();
    return surface != nullptr;
  }, pageTimeoutMs));
  ASSERT_EQ(area.verticalScrollBar()->value(), 0);
  QWheelEvent wheel(QPointF(50, 50), surface->mapToGlobal(QPointF(50, 50)), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(surface, &wheel);
  EXPECT_GT(area.verticalScrollBar()->value(), 0);
}

TEST(MermaidWebView, ActsOnEachBridgeMessageByItsStatus) {
  struct Case {
    const char* name;
    QVariantMap body;
    std::optional<double> height;
    bool zoom = false;
    bool failure = false;
    std::optional<MermaidSVGCache::Entry> stored;
  };
  const QList<Case> cases = {
      {"ok below the floor, no svg", {{"status", "ok"}, {"height", 30}}, 80},
      {"ok with an empty svg", {{"status", "ok"}, {"svg", ""}, {"height", 200.5}}, 200.5},
      {"ok with a height that is no number",
       {{"status", "ok"}, {"svg", "<svg/>"}, {"height", "tall"}}, 120,
       false, false, MermaidSVGCache::Entry{"<svg/>", 120}},
      {"cached", {{"status", "cached"}, {"svg", "<svg/>"}, {"height", 90}}, 90},
      {"height without a number", {{"status", "height"}}, 120},
      {"openZoom", {{"status", "openZoom"}}, std::nullopt, true},
      {"error", {{"status", "error"}, {"reason", "syntax invalid"}}, std::nullopt, false, true},
      {"status not text", {{"status", 42}, {"height", 300}}},
      {"unknown status", {{"status", "other"}, {"height", 300}}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MermaidWebView view;
    QSignalSpy heights(&view, &MermaidWebView::heightReported);
    QSignalSpy zooms(&view, &MermaidWebView::zoomRequested);
    QSignalSpy failures(&view, &MermaidWebView::renderFailed);
    // Messages are handled before the page could post anything of its own.
    view.setInputs(QStringLiteral("graph TD\n  Bridge --> %1").arg(QUuid::createUuid().toString(QUuid::Id128)),
                   MermaidPalette::light(), false);
    view.handleBridgeMessage(c.body);
    ASSERT_EQ(heights.size(), c.height ? 1 : 0);
    if (c.height) {
      EXPECT_EQ(heights.at(0).at(0).toDouble(), *c.height);
    }
    EXPECT_EQ(zooms.size(), c.zoom ? 1 : 0);
    EXPECT_EQ(failures.size(), c.failure ? 1 : 0);
    EXPECT_EQ(MermaidSVGCache::lookup(view.cacheKey()), c.stored);
  }
}

// Records what a page posts to "mermaidBridge", for pages loaded without a diagram view.
class BridgeRecorder : public QObject {
  Q_OBJECT

public:
  Q_INVOKABLE void post(const QVariantMap& message) { messages.append(message); }
  QList<QVariantMap> messages;
};

// One page document loaded as the diagram views load theirs, and what it posts.
class PageRun {
public:
  explicit PageRun(const QString& document) : m_page(MermaidPageServer::sharedProfile()) {
    m_channel.registerObject(QStringLiteral("mermaidBridge"), &m_recorder);
    m_page.setWebChannel(&m_channel);
    QObject::connect(&m_page, &QWebEnginePage::loadFinished, &m_page, [this](bool ok) {
      if (!ok)
        m_broken = true;
    });
    QObject::connect(&m_page, &QWebEnginePage::renderProcessTerminated, &m_page,
                     [this] { m_broken = true; });
    m_address = MermaidPageServer::publish(document);
    m_page.load(m_address);
  }
  ~PageRun() { MermaidPageServer::withdraw(m_address); }

  // The first message the page posted; empty when the page failed to load or its renderer
  // went away first.
  QVariantMap firstMessage() {
    if (!QTest::qWaitFor([&] { return !m_recorder.messages.isEmpty() || m_broken; }, pageTimeoutMs) ||
        m_recorder.messages.isEmpty())
      return {};
    return m_recorder.messages.first();
  }
  QWebEnginePage* page() { return &m_page; }
  const QList<QVariantMap>& messages() const { return m_recorder.messages; }

private:
  QWebEnginePage m_page;
  QWebChannel m_channel;
  BridgeRecorder m_recorder;
  QUrl m_address;
  bool m_broken = false;
};

TEST(MermaidPages, TheSecondRenderersDrawingIsCleanedBeforeItIsShown) {
  const QString hostileRenderer = QStringLiteral(R"JS(
    window.BeautifulMermaid = { render: function (source, options) {
      return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 100" onload="window.cqPwned = 1">' +
        '<script>window.cqPwned = 2</script>' +
        '<a href=" javascript:window.cqPwned = 3"><rect x="10" y="10" width="50" height="30" ' +
        'fill="' + options.surface + '" onclick="window.cqPwned = 4"/></a>' +
        '<path d="M60 25 L120 25" stroke="black"/>' +
        '<set attributeName="href" to="javascript:window.cqPwned = 5"/>' +
        '<foreignObject width="40" height="20"><div xmlns="http://www.w3.org/1999/xhtml">' +
        '<img src="x" onerror="window.cqPwned = 6"/></div></foreignObject>' +
        '<use href="data:image/svg+xml,%3Csvg id=%22u%22 xmlns=%22http://www.w3.org/2000/svg%22/%3E#u"/>' +
        '<animate attributeName="href" values="javascript:window.cqPwned = 7"/>' +
        '<circle cx="5" cy="5" r="4" fill="url(http://127.0.0.1:9/paint.svg#p)"/></svg>';
    } };
  )JS");
  const std::optional<QString> document = MermaidSupport::renderDocument(
      u"graph TD\n  A --> B", MermaidPalette::light(), false, MermaidSupport::mermaidScript(),
      hostileRenderer);
  ASSERT_TRUE(document);

  PageRun run(*document);
  const QVariantMap message = run.firstMessage();
  ASSERT_EQ(message.value("status").toString(), QStringLiteral("ok"))
      << message.value("reason").toString().toStdString();
  const QString svg = message.value("svg").toString();
  EXPECT_TRUE(svg.contains(QStringLiteral("<rect"))) << svg.toStdString();
  EXPECT_TRUE(svg.contains(QStringLiteral("#FBF9F5")));  // the options reached the renderer
  for (const char* unsafe : {"onload", "onclick", "<script", "javascript:", "foreignObject",
                             "<img", "<use", "<set", "<animate", "href", "127.0.0.1"})
    EXPECT_FALSE(svg.contains(QLatin1String(unsafe), Qt::CaseInsensitive)) << unsafe;
  EXPECT_TRUE(svg.contains(QStringLiteral("<circle"))) << svg.toStdString();
  EXPECT_EQ(evaluate(run.page(), QStringLiteral("typeof window.cqPwned")).toString(),
            QStringLiteral("undefined"));
}

// A stored drawing that carries a script and an event handler: the page's policy runs only
// scripts with the page's nonce, so neither runs, while the page itself still works.
TEST(MermaidPages, MarkupInsideADrawingNeverRuns) {
  const QString hostile = QStringLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\">"
      "<script>window.cqPwned = 1</script>"
      "<rect width=\"60\" height=\"30\" onmouseover=\"window.cqPwned = 2\"/>"
      "<image href=\"x\" onerror=\"window.cqPwned = 3\"/></svg>");
  PageRun run(MermaidSupport::cachedDocument(hostile, MermaidPalette::light(), false));
  EXPECT_EQ(run.firstMessage().value("status").toString(), QStringLiteral("cached"));
  evaluate(run.page(), QStringLiteral("document.querySelector('rect').dispatchEvent("
                                      "new MouseEvent('mouseover')); true"));
  EXPECT_EQ(evaluate(run.page(), QStringLiteral("typeof window.cqPwned")).toString(),
            QStringLiteral("undefined"));
}

// Markup in an architecture diagram's icon text (which older releases put into the page as
// it was) or in a service's label: the policy stops its handler, and without the policy the
// renderer itself leaves nothing that runs. The handler marks the page, so a payload that
// ran is seen. The release pinned now reads no markup as icon text, and draws the label.
TEST(MermaidPages, ArchitectureMarkupPayloadsStayInertWithAndWithoutThePolicy) {
  struct Case {
    const char* name;
    QString source;
    bool mustDraw;
  };
  const QList<Case> cases = {
      {"icon text",
       QStringLiteral("architecture-beta\n  group api(cloud)[API]\n"
                      "  service db(\"<img src=x onerror=window.cqPwned=1>\")[Database] in api\n"
                      "  service server(server)[Server] in api\n  db:L -- R:server\n"),
       false},
      {"label",
       QStringLiteral("architecture-beta\n  group api(cloud)[API]\n"
                      "  service db(database)[<img src=x onerror=window.cqPwned=2>] in api\n"
                      "  service server(server)[Server] in api\n  db:L -- R:server\n"),
       true},
  };
  static const QRegularExpression policy(
      QStringLiteral("<meta http-equiv=\"Content-Security-Policy\"[^>]*>"));
  for (const Case& c : cases) {
    const std::optional<QString> withPolicy = MermaidSupport::renderDocument(
        c.source, MermaidPalette::light(), false, MermaidSupport::mermaidScript(), std::nullopt);
    ASSERT_TRUE(withPolicy);
    const QString withoutPolicy = QString(*withPolicy).remove(policy);
    ASSERT_NE(withoutPolicy, *withPolicy);
    for (const QString* document : {&*withPolicy, &withoutPolicy}) {
      SCOPED_TRACE(std::string(c.name) +
                   (document == &withoutPolicy ? ", without the policy" : ", with the policy"));
      PageRun run(*document);
      const QVariantMap message = run.firstMessage();
      const QString status = message.value("status").toString();
      ASSERT_TRUE(status == QLatin1String("ok") || (status == QLatin1String("error") && !c.mustDraw))
          << status.toStdString() << " " << message.value("reason").toString().toStdString();
      // No image element and no handler attribute; a drawn label shows the markup as text.
      static const QRegularExpression handler(QStringLiteral("\\sonerror\\s*=\\s*[\"']"));
      const QString svg = message.value("svg").toString();
      EXPECT_FALSE(svg.contains(QStringLiteral("<img")) || svg.contains(handler))
          << svg.toStdString();
      if (c.mustDraw) {
        EXPECT_TRUE(svg.contains(QStringLiteral("&lt;img"))) << svg.toStdString();
      }
      // A failing image calls its handler right after it completes.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            return evaluate(run.page(), QStringLiteral("Array.prototype.every.call(document.images,"
                                                       " function (i) { return i.complete; })"))
                .toBool();
          },
          pageTimeoutMs));
      // An image of the test's own that fails after those has its error handled after theirs.
      evaluate(run.page(), QStringLiteral("var cqLast = new Image();"
                                          "cqLast.addEventListener('error', function () {"
                                          " window.cqLastFailed = true; });"
                                          "cqLast.src = 'data:image/png;base64,AAAA'; true"));
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return evaluate(run.page(), QStringLiteral("window.cqLastFailed === true")).toBool(); },
          pageTimeoutMs));
      EXPECT_EQ(evaluate(run.page(), QStringLiteral("typeof window.cqPwned")).toString(),
                QStringLiteral("undefined"));
    }
  }
}

// Every kind of diagram the notes ask the model for, and a few more, draws with the pinned
// script in this web engine.
TEST(MermaidPages, ThePinnedScriptDrawsEachKindOfDiagram) {
  const QList<std::pair<const char*, QString>> sources = {
      {"flowchart", QStringLiteral("flowchart TD\n  A[开始] --> B{检查}\n  B -->|是| C[结束]")},
      {"sequence", QStringLiteral("sequenceDiagram\n  甲->>乙: 提问\n  乙-->>甲: 回答")},
      {"state", QStringLiteral("stateDiagram-v2\n  [*] --> 草稿\n  草稿 --> 完成\n  完成 --> [*]")},
      {"mindmap", QStringLiteral("mindmap\n  root((会议))\n    议题\n      预算\n    决定")},
      {"pie", QStringLiteral("pie title 时间\n  \"讨论\" : 60\n  \"决定\" : 40")},
      {"gantt", QStringLiteral("gantt\n  title 计划\n  section 一\n  任务 :a1, 2025-03-01, 3d")},
      {"class", QStringLiteral("classDiagram\n  Meeting <|-- Call\n  Meeting : +title")},
      {"entity relation", QStringLiteral("erDiagram\n  MEETING ||--o{ NOTE : has")},
      {"architecture", QStringLiteral("architecture-beta\n  service a(server)[A]\n"
                                      "  service b(database)[B]\n  a:R -- L:b")},
  };
  for (const auto& [name, source] : sources) {
    SCOPED_TRACE(name);
    PageRun run(*MermaidSupport::renderDocument(source, MermaidPalette::light(), false,
                                                MermaidSupport::mermaidScript(), std::nullopt));
    const QVariantMap message = run.firstMessage();
    ASSERT_EQ(message.value("status").toString(), QStringLiteral("ok"))
        << message.value("reason").toString().toStdString();
    EXPECT_TRUE(message.value("svg").toString().contains(QStringLiteral("<svg")));
  }
}

// A node's shadow is darker than the card it falls on, in either appearance: a light shadow on
// a dark card reads as a glow.
TEST(MermaidPages, ANodesShadowIsDarkerThanItsCard) {
  const QString source = QStringLiteral("flowchart LR\n  A[开始] --> B[结束]");
  const QRegularExpression rgb(QStringLiteral(R"(rgba?\((\d+),\s*(\d+),\s*(\d+))"));
  const auto luminance = [](const QColor& colour) {
    return 0.2126 * colour.redF() + 0.7152 * colour.greenF() + 0.0722 * colour.blueF();
  };
  for (const MermaidPalette* palette : {&MermaidPalette::light(), &MermaidPalette::dark()}) {
    SCOPED_TRACE(palette->isDark ? "dark" : "light");
    PageRun run(*MermaidSupport::renderDocument(source, *palette, false,
                                                MermaidSupport::mermaidScript(), std::nullopt));
    ASSERT_EQ(run.firstMessage().value("status").toString(), QStringLiteral("ok"));
    const QString filter =
        evaluate(run.page(), QStringLiteral("getComputedStyle(document.querySelector("
                                            "'g.node rect, g.node polygon, g.node path')).filter"))
            .toString();
    const QRegularExpressionMatch shadow = rgb.match(filter);
    ASSERT_TRUE(filter.startsWith(QStringLiteral("drop-shadow")) && shadow.hasMatch())
        << filter.toStdString();
    const QColor colour(shadow.captured(1).toInt(), shadow.captured(2).toInt(),
                        shadow.captured(3).toInt());
    EXPECT_LT(luminance(colour), luminance(QColor(palette->backgroundHex)))
        << filter.toStdString() << " on " << palette->backgroundHex.toStdString();
  }
}

// Markup that leaves a stored drawing cannot move the page's base address or send a form.
TEST(MermaidPages, APageKeepsItsBaseAddressAndSendsNoForm) {
  const QString escaping = QStringLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></svg>"
      "<base href=\"http://127.0.0.1:9/\">"
      "<form id=\"cq-form\" method=\"get\" action=\"http://127.0.0.1:9/sent\"></form>");
  PageRun run(MermaidSupport::cachedDocument(escaping, MermaidPalette::light(), false));
  ASSERT_EQ(run.firstMessage().value("status").toString(), QStringLiteral("cached"));
  EXPECT_EQ(evaluate(run.page(), QStringLiteral("document.baseURI")).toString(),
            run.page()->url().toString());
  evaluate(run.page(), QStringLiteral(
                           "window.cqRefused = [];"
                           "document.addEventListener('securitypolicyviolation', function (e) {"
                           "  window.cqRefused.push(e.effectiveDirective); });"
                           "document.getElementById('cq-form').submit(); true"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return evaluate(run.page(), QStringLiteral("window.cqRefused.indexOf('form-action') >= 0"))
            .toBool();
      },
      pageTimeoutMs));
}

// The pages' scheme is not a local one: even a page without the policy loads no file.
TEST(MermaidPages, APageWithoutThePolicyLoadsNoLocalFile) {
  QTemporaryDir folder;
  const QString picture = folder.filePath(QStringLiteral("dot.png"));
  QImage dot(4, 4, QImage::Format_RGB32);
  dot.fill(Qt::red);
  ASSERT_TRUE(dot.save(picture));
  const QString document =
      QStringLiteral("<!doctype html><html><body><script>"
                     "var image = new Image();"
                     "image.onload = function () { window.cqFile = 'loaded'; };"
                     "image.onerror = function () { window.cqFile = 'refused'; };"
                     "image.src = '%1';"
                     "</script></body></html>")
          .arg(QUrl::fromLocalFile(picture).toString());
  PageRun run(document);
  QString outcome;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        outcome = evaluate(run.page(), QStringLiteral("String(window.cqFile || '')")).toString();
        return !outcome.isEmpty();
      },
      pageTimeoutMs));
  EXPECT_EQ(outcome, QStringLiteral("refused"));
}

// Which renderer draws a source: the second one for the diagram types it knows (found past a
// byte-order mark, front matter and comments) when its drawing has nodes, and edges too
// unless Mermaid's parser accepts the source; a rejected source with a dangling arrow always
// fails with the parser's message.
TEST(MermaidPages, TheSecondRendererDrawsTheTypesItKnows) {
  // Draws nodes, and an edge unless the source says "noedge"; marks its drawings.
  const QString renderer = QStringLiteral(R"JS(
    window.BeautifulMermaid = { render: function (source) {
      var edge = source.indexOf('noedge') >= 0 ? '' : '<line x1="0" y1="0" x2="10" y2="10"/>';
      return '<svg xmlns="http://www.w3.org/2000/svg" id="second-renderer" viewBox="0 0 90 40">' +
        '<rect x="5" y="5" width="30" height="20"/>' + edge + '</svg>';
    } };
  )JS");
  struct Case {
    const char* name;
    QString source;
    QString status;
    bool drawnBySecond;
    QString reason;  // for "error": the start of the reason
  };
  const QList<Case> cases = {
      {"front matter, mark and comments before graph LR",
       QStringLiteral("\uFEFF---\ntitle: 周会\n---\n%% 注释\n\ngraph LR\n  A --> B"), "ok", true, {}},
      {"graph glued to its direction is no known type", QStringLiteral("graphLR\n  A --> B"),
       "error", false, "syntax invalid"},
      {"rejected by the parser, drawn with an edge", QStringLiteral("flowchart LR\n  A[[[ x"),
       "ok", true, {}},
      {"rejected by the parser, drawn without an edge",
       QStringLiteral("flowchart LR\n  A[[[ noedge"), "error", false, "syntax invalid"},
      {"rejected with a dangling arrow", QStringLiteral("flowchart LR\n  A[[[ x -->"), "error",
       false, "Parse error"},
      {"a type it does not know goes to Mermaid", QStringLiteral("gantt\n  title 计划\n  section 一\n  任务 :a1, 2025-03-01, 3d"),
       "ok", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageRun run(*MermaidSupport::renderDocument(c.source, MermaidPalette::light(), false,
                                                MermaidSupport::mermaidScript(), renderer));
    const QVariantMap message = run.firstMessage();
    ASSERT_EQ(message.value("status").toString(), c.status)
        << message.value("reason").toString().toStdString();
    if (c.status == QLatin1String("ok")) {
      EXPECT_EQ(message.value("svg").toString().contains(QStringLiteral("second-renderer")),
                c.drawnBySecond);
    } else {
      EXPECT_TRUE(message.value("reason").toString().startsWith(c.reason))
          << message.value("reason").toString().toStdString();
    }
  }
}

// The card page grows the viewBox to what is drawn outside it (10 units left and above, 12
// right and below) and never reports less than 80 points.
TEST(MermaidPages, TheCardPageFitsTheDrawingAndReportsAtLeast80) {
  const QString outside = QStringLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\" width=\"100\" height=\"50\">"
      "<rect x=\"-40\" y=\"-20\" width=\"200\" height=\"100\"/></svg>");
  PageRun grown(MermaidSupport::cachedDocument(outside, MermaidPalette::light(), false));
  const QVariantMap message = grown.firstMessage();
  ASSERT_EQ(message.value("status").toString(), QStringLiteral("cached"));
  EXPECT_TRUE(message.value("svg").toString().contains(QStringLiteral("viewBox=\"-50 -30 222 122\"")))
      << message.value("svg").toString().toStdString();
  EXPECT_FALSE(message.value("svg").toString().contains(QStringLiteral("width=\"100\"")));

  const QString tiny = QStringLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 4\"><rect width=\"10\" height=\"4\"/></svg>");
  PageRun small(MermaidSupport::cachedDocument(tiny, MermaidPalette::light(), false));
  EXPECT_EQ(small.firstMessage().value("height").toDouble(), 80);
}

// A click asks for the zoom window only when it did not end a drag of more than 6 px and no
// text is selected.
TEST(MermaidPages, OnlyAPlainClickOnTheCardAsksForTheZoomWindow) {
  const QString svg = QStringLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 80\"><rect width=\"200\" height=\"80\"/>"
      "<text x=\"10\" y=\"40\">可选中的字</text></svg>");
  QWebEngineView view;  // laid out, so that a selection has text
  PageRun run(MermaidSupport::cachedDocument(svg, MermaidPalette::light(), false));
  view.setPage(run.page());
  view.resize(600, 300);
  view.show();
  ASSERT_EQ(run.firstMessage().value("status").toString(), QStringLiteral("cached"));
  const auto click = [&](int downX, int upX, bool selectText) {
    evaluate(run.page(),
             QStringLiteral("var w = document.getElementById('cq-wrap');"
                            "window.getSelection().removeAllRanges();"
                            "if (%3) window.getSelection().selectAllChildren(document.querySelector('text'));"
                            "w.dispatchEvent(new MouseEvent('mousedown', {clientX: %1, clientY: 30}));"
                            "w.dispatchEvent(new MouseEvent('click', {clientX: %2, clientY: 30})); true")
                 .arg(downX)
                 .arg(upX)
                 .arg(selectText ? QStringLiteral("true") : QStringLiteral("false")));
  };
  click(40, 47, false);  // a drag of 7 px
  click(40, 44, true);   // text selected
  click(40, 46, false);  // 6 px: still a click
  // A message of the test's own, posted over the page's channel once the clicks' are on
  // their way, arrives after them.
  evaluate(run.page(), QStringLiteral("new QWebChannel(qt.webChannelTransport, function (channel) {"
                                      " channel.objects.mermaidBridge.post({ status: 'cqLast' }); }); true"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::any_of(run.messages().begin(), run.messages().end(),
                           [](const QVariantMap& m) { return m.value("status") == "cqLast"; });
      },
      pageTimeoutMs));
  EXPECT_EQ(std::count_if(run.messages().begin(), run.messages().end(),
                          [](const QVariantMap& m) { return m.value("status") == "openZoom"; }),
            1);
}

// The zoom page fits the drawing at no more than 1.35 with 32 px around it, keeps the scale
// within 0.2 and 6, toggles between the fit and a closer view on double click, and refits on
// a resize until the user moves the drawing.
TEST(MermaidPages, TheZoomStageFitsClampsAndRefits) {
  const QString svg = QStringLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 400 200\"><rect width=\"400\" height=\"200\"/></svg>");
  QWebEngineView view;
  PageRun run(MermaidSupport::cachedDocument(svg, MermaidPalette::light(), true));
  view.setPage(run.page());
  view.resize(900, 600);
  view.show();
  ASSERT_EQ(run.firstMessage().value("status").toString(), QStringLiteral("cached"));
  const auto scale = [&] {
    static const QRegularExpression pattern(QStringLiteral("scale\\(([0-9.e-]+)\\)"));
    return pattern
        .match(evaluate(run.page(), QStringLiteral("document.getElementById('cq-stage').style.transform"))
                   .toString())
        .captured(1)
        .toDouble();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale() > 0; }, pageTimeoutMs));
  const double width = evaluate(run.page(), QStringLiteral("document.getElementById('cq-viewport').clientWidth")).toDouble();
  const double height = evaluate(run.page(), QStringLiteral("document.getElementById('cq-viewport').clientHeight")).toDouble();
  // The drawing grows by 10 + 12 units on each axis: 422 by 222.
  const double fit = std::min({(width - 64) / 422, (height - 64) / 222, 1.35});
  EXPECT_NEAR(scale(), fit, 1e-3);

  evaluate(run.page(), QStringLiteral("for (var i = 0; i < 30; ++i) window.cqStepZoom(1.25); true"));
  EXPECT_NEAR(scale(), 6.0, 1e-6);
  evaluate(run.page(), QStringLiteral("window.cqStepZoom(0.001); true"));
  EXPECT_NEAR(scale(), 0.2, 1e-6);

  evaluate(run.page(), QStringLiteral("window.cqResetView(); document.getElementById('cq-viewport')"
                                      ".dispatchEvent(new MouseEvent('dblclick', {clientX: 100, clientY: 100})); true"));
  EXPECT_NEAR(scale(), std::max(fit * 1.8, 1.35), 1e-3);
  evaluate(run.page(), QStringLiteral("document.getElementById('cq-viewport')"
                                      ".dispatchEvent(new MouseEvent('dblclick', {clientX: 100, clientY: 100})); true"));
  EXPECT_NEAR(scale(), fit, 1e-3);

  // Not moved since the refit: a smaller window refits.
  view.resize(500, 400);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(scale() - fit) > 1e-3; }, pageTimeoutMs));
  const double smallerFit = scale();
  EXPECT_LT(smallerFit, fit);
  // Moved by the user: a resize leaves the drawing alone.
  evaluate(run.page(), QStringLiteral("window.cqStepZoom(1.25); true"));
  const double moved = scale();
  // An observer of the test's own, made after the page's, hears of the resize after it.
  evaluate(run.page(), QStringLiteral("window.cqWidths = [];"
                                      "new ResizeObserver(function () { window.cqWidths.push("
                                      "document.getElementById('cq-viewport').clientWidth); })"
                                      ".observe(document.getElementById('cq-viewport')); true"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return evaluate(run.page(), QStringLiteral("window.cqWidths.length")).toInt() == 1; },
      pageTimeoutMs));
  view.resize(800, 560);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return evaluate(run.page(), QStringLiteral("window.cqWidths.length")).toInt() >= 2; },
      pageTimeoutMs));
  EXPECT_NEAR(scale(), moved, 1e-6);
}

} // namespace
} // namespace tov

#include "MermaidWebViewTest.moc"
