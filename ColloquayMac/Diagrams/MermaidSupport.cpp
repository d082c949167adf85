/*
 * Builds complete HTML pages, as strings, that show or draw diagrams, along with the JSON and CSS
 * they embed. The page code is kept in fragments that each document joins inside one function, so
 * they share variables such as post, source and palette, and a fragment that assigns something
 * must come before the one that uses it at once. cachedDocument wraps markup drawn earlier,
 * renderDocument draws one source on loading, and drawingDocument draws on request. Each document
 * makes one nonce for its policy and its script elements, and its page reports back through post.
 */
#include "ColloquayMac/Diagrams/MermaidSupport.h"

#include "ColloquayMac/Diagrams/DiagramLog.h"
#include "ColloquayMac/Diagrams/MermaidPalette.h"
#include "TovCore/Support/Json.h"

#include <QFile>
#include <QRandomGenerator>

#include <array>

namespace tov::MermaidSupport {

namespace {

// Sets up `post`, which hands a payload to the application's "mermaidBridge" once the web
// channel is connected (payloads posted before that wait); outside the application, where
// the page has no channel, it does nothing.
constexpr char16_t bridgeScript[] = uR"JS(
  var cqBridge = null;
  var cqWaiting = [];
  function post(payload) {
    if (cqBridge) { cqBridge.post(payload); return; }
    if (cqWaiting) cqWaiting.push(payload);
  }
  if (window.qt && window.qt.webChannelTransport && typeof QWebChannel === 'function') {
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      cqBridge = channel.objects.mermaidBridge || null;
      var waiting = cqWaiting;
      cqWaiting = null;
      if (cqBridge) waiting.forEach(function (payload) { cqBridge.post(payload); });
    });
  } else {
    cqWaiting = null;
  }
)JS";

// Tightens the drawing's viewBox around what it draws and returns its natural size.
constexpr char16_t normalizeScript[] = uR"JS(
  function normalizeSvg(svg) {
    if (!svg) return { vbW: 600, vbH: 400 };
    var x = 0, y = 0, w = 0, h = 0;
    var box = svg.getAttribute('viewBox');
    if (box) {
      var parts = box.trim().split(/[\s,]+/).map(Number);
      if (parts.length === 4 && parts.every(isFinite)) {
        x = parts[0]; y = parts[1]; w = parts[2]; h = parts[3];
      }
    }
    try {
      var bb = svg.getBBox();
      if (bb && bb.width > 0 && bb.height > 0) {
        var left = w > 0 ? Math.min(x, bb.x - 10) : bb.x - 10;
        var top = h > 0 ? Math.min(y, bb.y - 10) : bb.y - 10;
        var right = w > 0 ? Math.max(x + w, bb.x + bb.width + 12) : bb.x + bb.width + 12;
        var bottom = h > 0 ? Math.max(y + h, bb.y + bb.height + 12) : bb.y + bb.height + 12;
        x = Math.floor(left); y = Math.floor(top);
        w = Math.ceil(right - x); h = Math.ceil(bottom - y);
        svg.setAttribute('viewBox', x + ' ' + y + ' ' + w + ' ' + h);
      }
    } catch (e) {}
    if (w === 0) w = parseFloat(svg.getAttribute('width')) || 600;
    if (h === 0) h = parseFloat(svg.getAttribute('height')) || 400;
    svg.removeAttribute('width');
    svg.removeAttribute('height');
    return { vbW: w, vbH: h };
  }
)JS";

// The card: fitted to the width, reports its height, a plain click asks for the zoom window.
constexpr char16_t cardScript[] = uR"JS(
  window.cqInitDom = function (fromCache) {
    var wrap = document.getElementById('cq-wrap');
    var svg = wrap ? wrap.querySelector('svg') : null;
    if (!wrap || !svg) return;
    var size = normalizeSvg(svg);
    svg.style.maxWidth = Math.round(size.vbW) + 'px';
    svg.style.width = '100%';
    svg.style.height = 'auto';
    var lastHeight = -1;
    var reported = false;
    function measureHeight() {
      var h = wrap.getBoundingClientRect().height;
      if (!h) h = wrap.scrollHeight;
      return Math.max(80, Math.ceil(h));
    }
    function emitHeight() {
      if (!reported) return;
      var h = measureHeight();
      if (h !== lastHeight) { lastHeight = h; post({ status: 'height', height: h }); }
    }
    if (window.ResizeObserver) {
      new ResizeObserver(function () { setTimeout(emitHeight, 16); }).observe(wrap);
    }
    var downX = 0, downY = 0;
    wrap.addEventListener('mousedown', function (e) { downX = e.clientX; downY = e.clientY; });
    wrap.addEventListener('click', function (e) {
      var dx = e.clientX - downX, dy = e.clientY - downY;
      if (Math.sqrt(dx * dx + dy * dy) > 6) return;
      var selection = window.getSelection ? String(window.getSelection()) : '';
      if (selection.length > 0) return;
      post({ status: 'openZoom' });
    });
    setTimeout(function () {
      var h = measureHeight();
      lastHeight = h;
      reported = true;
      post({ status: fromCache ? 'cached' : 'ok', svg: wrap.innerHTML, height: h });
    }, 24);
  };
)JS";

// The zoom window's stage: pan by dragging, scrolling or one finger, zoom with a modifier
// and the wheel, by pinching or by double click; the application calls cqStepZoom and
// cqResetView.
constexpr char16_t interactiveScript[] = uR"JS(
  var vbW = 600, vbH = 400, scale = 1, panX = 0, panY = 0, fitScale = 1, userMoved = false;
  function clampScale(s) { return Math.min(6.0, Math.max(0.2, s)); }
  function applyTransform() {
    var stage = document.getElementById('cq-stage');
    if (!stage) return;
    stage.style.transform = 'translate3d(' + panX.toFixed(1) + 'px,' + panY.toFixed(1) +
      'px,0) scale(' + scale + ')';
  }
  function viewportSize() {
    var viewport = document.getElementById('cq-viewport');
    var w = viewport ? viewport.clientWidth : 0;
    var h = viewport ? viewport.clientHeight : 0;
    if (!w || !h) { w = window.innerWidth; h = window.innerHeight; }
    if (!w || !h) { w = 900; h = 600; }
    return { w: w, h: h };
  }
  window.cqResetView = function () {
    if (!document.getElementById('cq-viewport')) return;
    var size = viewportSize();
    fitScale = clampScale(Math.min((size.w - 64) / vbW, (size.h - 64) / vbH, 1.35));
    scale = fitScale;
    panX = (size.w - vbW * scale) / 2;
    panY = (size.h - vbH * scale) / 2;
    userMoved = false;
    applyTransform();
  };
  function zoomAt(wanted, cx, cy) {
    var next = clampScale(wanted);
    var ratio = next / scale;
    panX = cx - (cx - panX) * ratio;
    panY = cy - (cy - panY) * ratio;
    scale = next;
    userMoved = true;
    applyTransform();
  }
  window.cqStepZoom = function (factor) {
    var size = viewportSize();
    zoomAt(scale * factor, size.w / 2, size.h / 2);
  };
  window.cqInitDom = function (fromCache) {
    var viewport = document.getElementById('cq-viewport');
    var stage = document.getElementById('cq-stage');
    var svg = stage ? stage.querySelector('svg') : null;
    if (!viewport || !stage || !svg) return;
    var size = normalizeSvg(svg);
    vbW = size.vbW; vbH = size.vbH;
    svg.setAttribute('width', vbW);
    svg.setAttribute('height', vbH);
    svg.style.maxWidth = 'none';
    svg.style.width = vbW + 'px';
    svg.style.height = vbH + 'px';
    window.cqResetView();
    var dragging = false, startX = 0, startY = 0, startPanX = 0, startPanY = 0;
    viewport.addEventListener('mousedown', function (e) {
      if (e.button !== 0) return;
      dragging = true;
      viewport.classList.add('dragging');
      startX = e.clientX; startY = e.clientY; startPanX = panX; startPanY = panY;
      e.preventDefault();
    });
    window.addEventListener('mousemove', function (e) {
      if (!dragging) return;
      panX = startPanX + (e.clientX - startX);
      panY = startPanY + (e.clientY - startY);
      userMoved = true;
      applyTransform();
    });
    window.addEventListener('mouseup', function () {
      dragging = false;
      viewport.classList.remove('dragging');
    });
    viewport.addEventListener('wheel', function (e) {
      e.preventDefault();
      if (e.ctrlKey || e.metaKey) {
        zoomAt(scale * Math.exp(-e.deltaY * 0.01), e.clientX, e.clientY);
      } else {
        panX -= e.deltaX; panY -= e.deltaY;
        userMoved = true;
        applyTransform();
      }
    }, { passive: false });
    viewport.addEventListener('dblclick', function (e) {
      if (Math.abs(scale - fitScale) < 0.05) zoomAt(Math.max(fitScale * 1.8, 1.35), e.clientX, e.clientY);
      else window.cqResetView();
    });
    var mode = null, lastX = 0, lastY = 0, startDistance = 1, startScale = 1;
    function distance(t) {
      var dx = t[0].clientX - t[1].clientX, dy = t[0].clientY - t[1].clientY;
      return Math.sqrt(dx * dx + dy * dy);
    }
    viewport.addEventListener('touchstart', function (e) {
      if (e.touches.length === 1) {
        mode = 'pan'; lastX = e.touches[0].clientX; lastY = e.touches[0].clientY;
      } else if (e.touches.length === 2) {
        mode = 'pinch'; startDistance = distance(e.touches) || 1; startScale = scale;
      }
    }, { passive: false });
    viewport.addEventListener('touchmove', function (e) {
      e.preventDefault();
      if (mode === 'pan' && e.touches.length === 1) {
        panX += e.touches[0].clientX - lastX; panY += e.touches[0].clientY - lastY;
        lastX = e.touches[0].clientX; lastY = e.touches[0].clientY;
        userMoved = true;
        applyTransform();
      } else if (mode === 'pinch' && e.touches.length === 2) {
        var d = distance(e.touches) || startDistance;
        zoomAt(startScale * d / startDistance,
               (e.touches[0].clientX + e.touches[1].clientX) / 2,
               (e.touches[0].clientY + e.touches[1].clientY) / 2);
      }
    }, { passive: false });
    viewport.addEventListener('touchend', function () { mode = null; }, { passive: false });
    if (window.ResizeObserver) {
      new ResizeObserver(function () { if (!userMoved) window.cqResetView(); }).observe(viewport);
    }
    post({ status: fromCache ? 'cached' : 'ok', svg: stage.innerHTML,
           height: Math.ceil(viewport.clientHeight) || 600 });
  };
)JS";

// Starts a page whose drawing is already in its markup. cqInitDom runs 16 ms after the document is
// parsed, or 16 ms from now if that has already happened. The argument true makes the first report
// say 'cached' instead of 'ok'. variantScript must come earlier in the same script, as it assigns
// cqInitDom.
constexpr char16_t cachedBootScript[] = uR"JS(
  function boot() { window.cqInitDom(true); }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', function () { setTimeout(boot, 16); });
  } else {
    setTimeout(boot, 16);
  }
)JS";

// Classifies the source and renders it (second renderer first where it applies, its output
// cleaned) with one palette of paletteScript, a mind map with its own variables over the
// others: cqRenderSvg gives the drawing's markup, or throws why there is none.
constexpr char16_t renderScript[] = uR"JS(
  function headerKeyword(text) {
    var s = String(text);
    if (s.charCodeAt(0) === 0xFEFF) s = s.slice(1);
    if (s.indexOf('---') === 0) {
      var end = s.indexOf('\n---', 3);
      if (end >= 0) {
        var lineEnd = s.indexOf('\n', end + 4);
        s = lineEnd >= 0 ? s.slice(lineEnd + 1) : '';
      }
    }
    var lines = s.split(/\r?\n/);
    for (var i = 0; i < lines.length; i++) {
      var line = lines[i].trim();
      if (line === '' || line.indexOf('%%') === 0) continue;
      return line.toLowerCase();
    }
    return '';
  }
  function supportsBeautiful(head) {
    return ['flowchart', 'graph ', 'graph\t', 'sequencediagram', 'statediagram', 'classdiagram',
            'erdiagram', 'xychart', 'mindmap', 'pie'].some(function (p) { return head.indexOf(p) === 0; });
  }
  function stripImports(markup) {
    return String(markup).replace(/@import\s+url\([^;]*;\s*/gi, '');
  }
  // The second renderer's drawing keeps only what these lists name: SVG shapes, text,
  // groups and paint servers with their geometry and presentation attributes. Everything
  // else goes with all it holds: scripts, foreign content, references to other elements or
  // documents, animations (which can rewrite any attribute), event handlers and links. A
  // kept value may point at a paint server of the drawing, never at an address.
  function listed(names) {
    var set = {};
    names.split(/\s+/).forEach(function (name) { if (name) set[name] = true; });
    return set;
  }
  var keptElements = listed(
    'svg g defs title desc style a rect circle ellipse line polyline polygon path text tspan ' +
    'marker lineargradient radialgradient stop clippath mask pattern');
  var keptAttributes = listed(
    'id class style d x y x1 y1 x2 y2 cx cy r rx ry fx fy width height points viewbox ' +
    'preserveaspectratio transform fill fill-opacity fill-rule stroke stroke-width ' +
    'stroke-opacity stroke-dasharray stroke-dashoffset stroke-linecap stroke-linejoin ' +
    'stroke-miterlimit opacity color visibility display vector-effect font-family font-size ' +
    'font-weight font-style font-variant text-anchor dominant-baseline alignment-baseline ' +
    'baseline-shift letter-spacing word-spacing text-decoration dx dy rotate textlength ' +
    'lengthadjust offset stop-color stop-opacity marker-start marker-mid marker-end ' +
    'markerwidth markerheight markerunits refx refy orient gradientunits gradienttransform ' +
    'spreadmethod clip-path clip-rule clippathunits mask maskunits maskcontentunits ' +
    'patternunits patterncontentunits patterntransform role aria-label');
  function pointsOutside(text) {
    return /url\(\s*(?!['"]?#)/i.test(String(text)) || /@import/i.test(String(text));
  }
  function sanitizeSvg(markup) {
    var svgNamespace = 'http://www.w3.org/2000/svg';
    var doc = new DOMParser().parseFromString(String(markup), 'image/svg+xml');
    var root = doc.documentElement;
    if (!root || root.namespaceURI !== svgNamespace || root.localName !== 'svg' ||
        doc.getElementsByTagName('parsererror').length > 0) return '';
    var all = [root].concat(Array.prototype.slice.call(root.getElementsByTagName('*')));
    all.forEach(function (el) {
      var kept = el.namespaceURI === svgNamespace && keptElements[el.localName.toLowerCase()] &&
                 !(el.localName === 'style' && pointsOutside(el.textContent));
      if (!kept) { if (el.parentNode) el.parentNode.removeChild(el); return; }
      Array.prototype.slice.call(el.attributes).forEach(function (attr) {
        if (attr.namespaceURI || !keptAttributes[attr.localName.toLowerCase()] ||
            pointsOutside(attr.value)) {
          el.removeAttributeNode(attr);
        }
      });
    });
    return new XMLSerializer().serializeToString(root);
  }
  async function cqRenderSvg(source, palette) {
    if (!window.mermaid) throw new Error('mermaid missing');
    var head = headerKeyword(source);
    var themeVariables = head.indexOf('mindmap') === 0
        ? Object.assign({}, palette.theme, palette.mindmap) : palette.theme;
    window.mermaid.initialize({
      startOnLoad: false, securityLevel: 'strict', look: 'neo', theme: 'base',
      themeVariables: themeVariables,
      flowchart: { curve: 'basis', htmlLabels: false, padding: 14, useMaxWidth: false },
      sequence: { useMaxWidth: false, boxMargin: 10, mirrorActors: true },
      mindmap: { useMaxWidth: false, padding: 12 }
    });
    var arrows = ['-->', '---', '-.->', '-.-', '==>', '->', '->>', '-->>'];
    var hasDanglingArrow = source.trim().split(/\r?\n/).some(function (line) {
      var t = line.replace(/\s+$/, '');
      return arrows.some(function (a) { return t.length >= a.length && t.slice(-a.length) === a; });
    });
    var parseValid = false;
    try {
      await window.mermaid.parse(source);
      parseValid = true;
    } catch (parseError) {
      if (hasDanglingArrow) throw parseError;
    }
    var finalSvg = '';
    if (supportsBeautiful(head) && window.BeautifulMermaid &&
        typeof window.BeautifulMermaid.render === 'function') {
      try {
        var drawn = sanitizeSvg(window.BeautifulMermaid.render(source, palette.beautiful));
        var hasNode = /<(rect|polygon|circle|path)\b/i.test(drawn);
        var hasEdge = /<(path|line|polyline|circle)\b/i.test(drawn);
        if (drawn && drawn.indexOf('<svg') >= 0 && hasNode && (parseValid || hasEdge)) {
          finalSvg = stripImports(drawn);
        }
      } catch (ignored) {}
    }
    if (!finalSvg) {
      if (!parseValid) throw new Error('syntax invalid');
      var result = await window.mermaid.render('cq-svg', source);
      finalSvg = stripImports((result && result.svg) || '');
    }
    if (!finalSvg || finalSvg.indexOf('<svg') < 0) throw new Error('empty svg output');
    return finalSvg;
  }
  function failureReason(error) {
    return (error && error.message) ? error.message : String(error);
  }
)JS";

// The render document: the drawing into the page, laid out and reported.
constexpr char16_t renderBootScript[] = uR"JS(
  try {
    document.getElementById(containerID).innerHTML =
        await cqRenderSvg(source, palette);
    window.cqInitDom(false);
  } catch (error) {
    post({ status: 'error', reason: failureReason(error) });
  }
)JS";

// The drawing page: draws one diagram after another, as the application asks with cqDraw,
// into a picture of the drawing at its natural size times `scale`, and posts it with the
// drawing's markup (as a page of the card would report it) and its natural size.
constexpr char16_t drawScript[] = uR"JS(
  var svgNamespace = 'http://www.w3.org/2000/svg';
  // Outside the page, a picture has only its own style: the page's fonts go with it.
  function picture(svg, size, scale) {
    return new Promise(function (resolve, reject) {
      var copy = svg.cloneNode(true);
      copy.setAttribute('xmlns', svgNamespace);
      copy.setAttribute('width', size.vbW);
      copy.setAttribute('height', size.vbH);
      copy.style.removeProperty('max-width');
      copy.style.removeProperty('width');
      copy.style.removeProperty('height');
      var fonts = document.createElementNS(svgNamespace, 'style');
      fonts.textContent = 'text, tspan { font-family: ' + fontFamily + ' !important; }';
      copy.insertBefore(fonts, copy.firstChild);
      var image = new Image();
      image.onload = function () {
        var canvas = document.createElement('canvas');
        canvas.width = Math.max(1, Math.ceil(size.vbW * scale));
        canvas.height = Math.max(1, Math.ceil(size.vbH * scale));
        canvas.getContext('2d').drawImage(image, 0, 0, canvas.width, canvas.height);
        resolve(canvas.toDataURL('image/png'));
      };
      image.onerror = function () { reject(new Error('picture failed')); };
      image.src = 'data:image/svg+xml;charset=utf-8,' +
          encodeURIComponent(new XMLSerializer().serializeToString(copy));
    });
  }
  // The largest picture, in device pixels: a card shows a wider drawing smaller.
  var widestPicture = 2400, largestPicture = 8000000;
  window.cqDraw = async function (id, source, dark, scale, stored) {
    var stage = document.getElementById('cq-draw');
    try {
      stage.innerHTML = stored !== null ? stored
                                        : await cqRenderSvg(source, dark ? palettes.dark : palettes.light);
      var svg = stage.querySelector('svg');
      if (!svg) throw new Error('empty svg output');
      var size = normalizeSvg(svg);
      var fitted = Math.min(scale, widestPicture / size.vbW,
                            Math.sqrt(largestPicture / (size.vbW * size.vbH)));
      var drawn = await picture(svg, size, fitted);
      post({ status: 'drawn', id: id, svg: stage.innerHTML, width: size.vbW, height: size.vbH,
             picture: drawn });
    } catch (error) {
      post({ status: 'error', id: id, reason: failureReason(error) });
    }
    stage.innerHTML = '';
  };
  post({ status: 'ready' });
)JS";

// Sixteen bytes from the system generator as base64, which makes 24 characters ending in "==". A
// document calls this once and hands the result to head and to each scriptElement: if the two
// values differed, the page's policy would refuse the script. Base64 has no quote characters, so
// the text fits the quoted attributes as it is.
QString newNonce() {
  std::array<quint32, 4> words;
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toBase64());
}

// Nothing inside a script element may end it early; "<\/" means "</" to JavaScript. A scan,
// not a pattern: the renderer's script is megabytes long.
QString inertScript(QString script) {
  static const QString tag = QStringLiteral("script");
  // Resuming at + 2 steps over the "</" just examined, so the loop advances each round, and
  // closing tags of other elements inside a script's strings stay unchanged.
  for (qsizetype at = script.indexOf(u"</"); at >= 0; at = script.indexOf(u"</", at + 2)) {
    // Case is ignored because HTML ends a script element at an upper-case closing tag too. Near
    // the end of the text mid gives a shorter piece, which compares unequal, so no separate bounds
    // check is needed.
    if (QStringView(script).mid(at + 2, tag.size()).compare(tag, Qt::CaseInsensitive) == 0) {
      script.insert(at + 1, u'\\');
      // The insertion moved the slash one place to the right. With "</" found at 10, the backslash
      // goes to 11 and the slash to 12; at becomes 11, and the next search starts at 13, just past
      // the slash.
      ++at;
    }
  }
  return script;
}

// Qt's client script, which defines QWebChannel, read at the first call and kept for the life of
// the process. A failure is kept too, as an empty string, and is logged only once. The page then
// still loads, but without a QWebChannel bridgeScript gives up its queue and post drops what it is
// handed.
const QString& channelScript() {
  static const QString script = [] {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
      qCWarning(diagramLog) << "the web channel script is missing from the Qt resources";
      return QString();
    }
    return QString::fromUtf8(file.readAll());
  }();
  return script;
}

// Reads a whole file as text, or gives nothing. A file that cannot be opened is logged as
// information, not as a warning, since the documents below have a defined answer for an absent
// renderer.
std::optional<QString> readResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    qCInfo(diagramLog) << "no diagram script at" << path;
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  QString text = QString::fromUtf8(bytes);
  // A file that opens but yields no text counts as absent, so a caller that gets a value can rely
  // on there being a script in it.
  if (text.isEmpty())
    return std::nullopt;
  return text;
}

// The nonce must be the one given to head for the same document. Only the opening tag goes through
// arg; the body is appended afterwards, so a "%1" inside a renderer's script is left alone.
QString scriptElement(const QString& nonce, const QString& body) {
  return QStringLiteral("<script nonce=\"%1\">").arg(nonce) + inertScript(body) +
         QStringLiteral("</script>");
}

// Opens the document up to and including the body tag; the caller adds the content and closes it.
// The policy starts from nothing and then admits scripts with this nonce, inline styles, and
// images and fonts from data URLs. An inline event handler in a drawing carries no nonce and does
// not run. The picture step of drawScript needs the data: images, because it loads the serialised
// drawing from such a URL.
QString head(const MermaidPalette& palette, bool interactive, const QString& nonce) {
  // arg is applied to the literal alone, before the style is appended, so percent signs in the
  // CSS, such as "100%", are never read as place markers.
  return QStringLiteral(
             "<!doctype html><html><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
             "maximum-scale=1.0, user-scalable=no\">"
             "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
             "script-src 'nonce-%1'; style-src 'unsafe-inline'; img-src data:; font-src data:; "
             "base-uri 'none'; form-action 'none';\">"
             "<style>") .arg(nonce) +
         pageStyle(palette, interactive) + QStringLiteral("</style></head><body>");
}

// The ids are the ones cqInitDom looks up: the zoom variant needs a fixed viewport and a movable
// stage inside it, the card one wrapper. If they do not match, cqInitDom returns without reporting
// anything. The content is inserted as markup, unescaped.
QString container(bool interactive, const QString& content) {
  return interactive ? QStringLiteral("<div id=\"cq-viewport\"><div id=\"cq-stage\">") + content +
                           QStringLiteral("</div></div>")
                     : QStringLiteral("<div id=\"cq-wrap\">") + content + QStringLiteral("</div>");
}

// Both variants assign window.cqInitDom, so a page takes exactly one of them, and it must be the
// one that fits the container made with the same flag. The card holds back height changes until
// its first report, 24 ms after cqInitDom, and takes a press as a click if the pointer moved at
// most 6 pixels: 3 across and 4 down is 5, which still asks for the zoom window.
QString variantScript(bool interactive) {
  // Both variants call normalizeSvg, which only widens a viewBox that is already there. With "0 0
  // 100 50" and contents at 5,5 measuring 100 by 40, the left and top become -5, the right 117 and
  // the bottom 57, so the new viewBox is "-5 -5 122 62". The zoom variant then fits that size: a
  // 600 by 400 drawing in a 900 by 600 viewport gets the scale 536 / 400 = 1.34 and the pan 48,
  // 32.
  return QString::fromUtf16(normalizeScript) +
         QString::fromUtf16(interactive ? interactiveScript : cardScript);
}

// JSON text placed in a script: "<" cannot start "</script" or "<!--", and the two
// Unicode line separators cannot end a line.
QString scriptSafe(QString jsonText) {
  // In JSON a "<" can stand only inside a string, where the escape reads back as the same
  // character. The text therefore keeps its value, and inertScript later finds nothing to change
  // in it.
  jsonText.replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
  jsonText.replace(QChar(0x2028), QStringLiteral("\\u2028"));
  jsonText.replace(QChar(0x2029), QStringLiteral("\\u2029"));
  return jsonText;
}

// An object that cannot be encoded becomes an empty one, so paletteScript still forms valid
// JavaScript and the diagram is drawn without these settings instead of the whole page script
// failing to parse.
QString jsonOrEmpty(const json::Json& object) {
  try {
    return json::recordQString(object);
  } catch (const std::exception& e) {
    qCWarning(diagramLog) << "palette JSON failed:" << e.what();
    return QStringLiteral("{}");
  }
}

// One palette as cqRenderSvg takes it.
QString paletteScript(const MermaidPalette& palette) {
  // The three property names are those cqRenderSvg reads. The three-argument arg fills all the
  // markers in one pass, so a percent sign followed by a digit in one JSON text is not replaced by
  // the next.
  return QStringLiteral("{ theme: %1, mindmap: %2, beautiful: %3 }")
      .arg(scriptSafe(themeVariablesJSON(palette)), scriptSafe(mindmapThemeVariablesJSON(palette)),
           scriptSafe(beautifulOptionsJSON(palette)));
}

} // namespace

// One list for the page style, the theme variables and the pictures of drawingDocument, so that
// text is measured and shown in the same family. The names are in single quotes because the list
// also goes into CSS declarations as it stands.
QString fontFamily() {
  return QStringLiteral(
      "-apple-system, BlinkMacSystemFont, 'PingFang SC', 'Noto Sans CJK SC', 'Helvetica Neue', "
      "sans-serif");
}

// Maps the palette onto mermaid's theme variables. Many variables share one palette colour, so
// changing a field such as clusterFillHex recolours clusters, notes and the secondary and tertiary
// fills together.
QString themeVariablesJSON(const MermaidPalette& palette) {
  json::Json object = {
      {"background", palette.backgroundHex},
      {"primaryColor", palette.nodeFillHex},
      {"primaryTextColor", palette.textHex},
      {"primaryBorderColor", palette.nodeStrokeHex},
      {"lineColor", palette.lineHex},
      {"secondaryColor", palette.clusterFillHex},
      {"secondaryBorderColor", palette.cardBorderHex},
      {"secondaryTextColor", palette.textHex},
      {"tertiaryColor", palette.clusterFillHex},
      {"tertiaryTextColor", palette.textHex},
      {"tertiaryBorderColor", palette.cardBorderHex},
      {"clusterBkg", palette.clusterFillHex},
      {"clusterBorder", palette.cardBorderHex},
      {"actorBkg", palette.nodeFillHex},
      {"actorBorder", palette.nodeStrokeHex},
      {"actorTextColor", palette.textHex},
      {"signalColor", palette.lineHex},
      {"signalTextColor", palette.textHex},
      {"noteBkgColor", palette.clusterFillHex},
      {"noteBorderColor", palette.nodeStrokeHex},
      {"noteTextColor", palette.textHex},
      {"edgeLabelBackground", palette.backgroundHex},
      {"dropShadow", palette.nodeShadow},
      {"pieStrokeColor", palette.backgroundHex},
      {"pieOuterStrokeColor", palette.cardBorderHex},
      {"pieSectionTextColor", QStringLiteral("#FFFFFF")},
      {"pieTitleTextColor", palette.textHex},
      {"pieLegendTextColor", palette.textHex},
      {"fontFamily", fontFamily()},
      {"fontSize", QStringLiteral("14px")},
  };
  // Mermaid numbers the pie slices from 1 while the list starts at 0: three colours give pie1,
  // pie2 and pie3. An empty list adds no key and leaves the slice colours to mermaid.
  for (qsizetype i = 0; i < palette.pieColors.size(); ++i)
    object["pie" + std::to_string(i + 1)] = palette.pieColors.at(i);
  return jsonOrEmpty(object);
}

// Gives each section of a mind map the same line and text colour, counting from cScale0, unlike
// the pie keys. cqRenderSvg lays these over the theme variables only when the first meaningful
// line of the source starts with "mindmap", in any case; a byte order mark, front matter, blank
// lines and "%%" lines before it are passed over.
QString mindmapThemeVariablesJSON(const MermaidPalette& palette) {
  json::Json object = json::Json::object();
  for (int section = 0; section < mindmapSections; ++section) {
    object["cScale" + std::to_string(section)] = palette.lineHex;
    object["cScaleLabel" + std::to_string(section)] = palette.textHex;
  }
  return jsonOrEmpty(object);
}

// Options for the second renderer, passed as the second argument of its render function. They come
// from the same palette as the mermaid theme, so a diagram looks related whichever renderer draws
// it. The font named here is a single family; on the page, pageStyle overrides it for text and
// tspan elements.
QString beautifulOptionsJSON(const MermaidPalette& palette) {
  // Made an array from the start, so an empty pieColors still gives a list.
  json::Json series = json::Json::array();
  for (const QString& colour : palette.pieColors)
    series.push_back(colour);
  const json::Json object = {
      {"bg", palette.backgroundHex},     {"fg", palette.textHex},
      {"surface", palette.nodeFillHex},  {"border", palette.nodeStrokeHex},
      {"line", palette.lineHex},         {"muted", palette.mutedHex},
      {"accent", palette.accentHex},     {"series", series},
      {"font", QStringLiteral("PingFang SC")},
      {"padding", 24},                   {"nodeSpacing", 28},
      {"layerSpacing", 44},
  };
  return jsonOrEmpty(object);
}

// The resource is read at the first call, and the outcome is kept until the process ends, absence
// included. Later calls return a reference to the same value, which spares copying a large script.
const std::optional<QString>& mermaidScript() {
  static const std::optional<QString> script =
      readResource(QStringLiteral(":/diagrams/mermaid.min.js"));
  return script;
}

// Loaded and kept like mermaidScript, but a page can do without it. cqRenderSvg tries this
// renderer only if it is present and the source's first keyword is on its list, and otherwise goes
// on to mermaid.
const std::optional<QString>& beautifulMermaidScript() {
  static const std::optional<QString> script =
      readResource(QStringLiteral(":/diagrams/beautiful-mermaid.min.js"));
  return script;
}

std::optional<QString> sourceLiteral(QStringView code) {
  QString literal;
  try {
    literal = QString::fromStdString(json::recordText(json::Json(code.toString())));
  } catch (const std::exception& e) {
    qCWarning(diagramLog) << "a diagram source cannot be encoded:" << e.what();
    return std::nullopt;
  }
  // Even an empty source encodes to two quotes, so it passes with a size of 2; anything shorter is
  // no string literal.
  if (literal.size() <= 1)
    return std::nullopt;
  return scriptSafe(std::move(literal));
}

// The rules go with the markup of container: the ids must be the same, and the flag must have the
// same value for both. The part before the branch applies to each kind of page.
QString pageStyle(const MermaidPalette& palette, bool interactive) {
  // %3 stands twice and both places receive the font list. The !important is there because a
  // drawing brings its own font settings, which would otherwise win over the page's for its text.
  QString style =
      QStringLiteral("html, body { margin: 0; padding: 0; background: %1; color: %2; "
                     "overflow: hidden; font-family: %3; -webkit-font-smoothing: antialiased; }\n"
                     "svg text, svg tspan { font-family: %3 !important; }\n")
          .arg(palette.backgroundHex, palette.textHex, fontFamily());
  // zoomAt depends on the transform origin 0 0, where a drawing point p appears at pan + scale *
  // p. Zooming from 1 to 2 at x = 300 with a pan of 100 gives 300 - 200 * 2 = -100, and point 200
  // stays at -100 + 400 = 300. Any other origin would make the drawing slide away from the
  // pointer. touch-action: none leaves panning and pinching to the page's own touch handlers.
  if (interactive) {
    style += QStringLiteral(
                 "#cq-viewport { position: fixed; inset: 0; overflow: hidden; cursor: grab; "
                 "user-select: none; -webkit-user-select: none; touch-action: none; "
                 "background: %1; }\n"
                 "#cq-viewport.dragging { cursor: grabbing; }\n"
                 "#cq-stage { position: absolute; left: 0; top: 0; transform-origin: 0 0; "
                 "will-change: transform; }\n"
                 "#cq-stage svg { display: block; }\n")
                 .arg(palette.backgroundHex);
  } else {
    // The full width works together with the max-width that cqInitDom sets to the natural width.
    // In a card 600 pixels wide the padding leaves 564: a drawing of 1000 shrinks to 564, while
    // one of 300 stays at 300 and is centred by the auto margins. The height reported is that of
    // the wrapper, padding included, and at least 80.
    style += QStringLiteral(
        "#cq-wrap { display: block; width: 100%; padding: 16px 18px; box-sizing: border-box; "
        "cursor: zoom-in; }\n"
        "#cq-wrap svg { display: block; margin: 0 auto; width: 100%; height: auto; }\n");
  }
  return style;
}

// Shows markup from an earlier drawing without loading either renderer. The palette colours only
// the page around it; the drawing keeps the colours it was made with, so the palette should be of
// the same appearance.
QString cachedDocument(const QString& svg, const MermaidPalette& palette, bool interactive) {
  const QString nonce = newNonce();
  QString markup = svg;
  markup.replace(QStringLiteral("</script>"), QStringLiteral("<\\/script>"));
  // The channel script has an element of its own ahead of the page code because bridgeScript tests
  // for QWebChannel just once, as it runs. In the other order post would discard its payloads. The
  // container comes before both, and the wrapping function keeps the helpers out of the global
  // scope, while what is put on window, such as cqStepZoom, stays within the application's reach.
  return head(palette, interactive, nonce) + container(interactive, markup) +
         scriptElement(nonce, channelScript()) +
         scriptElement(nonce, QStringLiteral("(function () {") + QString::fromUtf16(bridgeScript) +
                                  variantScript(interactive) +
                                  QString::fromUtf16(cachedBootScript) + QStringLiteral("})();")) +
         QStringLiteral("</body></html>");
}

// Makes a page that draws one source as it loads and then behaves like the cached one. Having no
// value means the page could not be built; a source that does not parse still gets a page, which
// reports status 'error' with the reason when it runs.
std::optional<QString> renderDocument(QStringView code, const MermaidPalette& palette,
                                      bool interactive,
                                      const std::optional<QString>& mermaidScript,
                                      const std::optional<QString>& beautifulScript) {
  // The parameter hides the function of the same name, so this tests what the caller passed. The
  // second renderer alone is not enough: cqRenderSvg throws at once without mermaid, since it also
  // uses it to check the source.
  if (!mermaidScript)
    return std::nullopt;
  const std::optional<QString> source = sourceLiteral(code);
  if (!source)
    return std::nullopt;
  const QString nonce = newNonce();
  // The container starts empty; renderBootScript fills it once the drawing is ready. Scripts run
  // in document order, so the renderers added below have set their globals before the last element
  // asks for them.
  QString document = head(palette, interactive, nonce) + container(interactive, QString()) +
                     scriptElement(nonce, channelScript());
  // With this renderer present, cqRenderSvg keeps its drawing only if it holds a node shape and
  // either mermaid parsed the source or the drawing has an edge shape too. A source mermaid
  // rejects can thus still be shown, unless one of its lines ends in an arrow, as "A -->" does
  // while it is being typed: then the parse error is reported.
  if (beautifulScript)
    document += scriptElement(nonce, *beautifulScript);
  document += scriptElement(nonce, *mermaidScript);
  // All three markers are filled in one pass, which matters because the source is free text: a
  // "%2" inside it stays as written, whereas chained calls would put the palette there. The
  // container id names the stage, not the viewport, since the stage is the element that cqInitDom
  // searches for the drawing.
  const QString setup =
      QStringLiteral("var source = %1;\nvar palette = %2;\nvar containerID = '%3';\n")
          .arg(*source, paletteScript(palette),
               interactive ? QStringLiteral("cq-stage") : QStringLiteral("cq-wrap"));
  // The order counts. The bridge comes first so that post has its queue, then the variant that
  // assigns cqInitDom, then the values, and last the boot part that uses them all. The function is
  // async because the boot part awaits cqRenderSvg; a failure there is caught and posted as an
  // error.
  document += scriptElement(nonce, QStringLiteral("(async function () {") +
                                       QString::fromUtf16(bridgeScript) + variantScript(interactive) +
                                       setup + QString::fromUtf16(renderScript) +
                                       QString::fromUtf16(renderBootScript) + QStringLiteral("})();"));
  return document + QStringLiteral("</body></html>");
}

// Makes a page that stays loaded and draws whenever cqDraw is called. Unlike renderDocument it is
// built even without mermaid: cqDraw can still make a picture of stored markup, and a call that
// needs a renderer answers with status 'error' and the id it was given.
QString drawingDocument(const std::optional<QString>& mermaidScript,
                        const std::optional<QString>& beautifulScript) {
  const QString nonce = newNonce();
  // The light palette and the card style only dress the page itself. Each drawing takes its
  // palette from the dark argument of cqDraw, and the #cq-wrap rules match nothing here, as the
  // one container is #cq-draw.
  QString document = head(MermaidPalette::light(), false, nonce) +
                     QStringLiteral("<div id=\"cq-draw\"></div>") + scriptElement(nonce, channelScript());
  if (beautifulScript)
    document += scriptElement(nonce, *beautifulScript);
  if (mermaidScript)
    document += scriptElement(nonce, *mermaidScript);
  // Both palettes are embedded, so one page serves either appearance without reloading. The font
  // list contains single quotes and is therefore encoded as a string literal; the picture step
  // writes it into the style of each copy, which cannot see the page's own CSS.
  const QString setup = QStringLiteral("var palettes = { light: %1, dark: %2 };\nvar fontFamily = %3;\n")
                            .arg(paletteScript(MermaidPalette::light()), paletteScript(MermaidPalette::dark()),
                                 *sourceLiteral(fontFamily()));
  // normalizeScript is joined directly, as there is no cqInitDom here. drawScript comes last and
  // ends by posting 'ready', after which cqDraw may be called, one call at a time because all
  // share the one #cq-draw element. Pictures are limited to 2400 pixels in width and 8000000 in
  // area: a 4000 by 1000 drawing at scale 2 gets the smallest of 2, 0.6 and about 1.41, so 2400 by
  // 600, while one of 600 by 400 keeps the scale 2 and becomes 1200 by 800.
  document += scriptElement(nonce, QStringLiteral("(function () {") + QString::fromUtf16(bridgeScript) +
                                       QString::fromUtf16(normalizeScript) + setup +
                                       QString::fromUtf16(renderScript) + QString::fromUtf16(drawScript) +
                                       QStringLiteral("})();"));
  return document + QStringLiteral("</body></html>");
}

} // namespace tov::MermaidSupport
