#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tov {

struct MermaidPalette;

// What diagram pages are built from: the palette's JSON for the renderers, the renderer
// scripts from the application's resources, and the two page documents. Every page talks
// to the application only through the channel object "mermaidBridge" and runs under a
// content security policy that lets only its own scripts run: each document gets a fresh
// nonce, so markup inside the drawing (a script element, an event-handler attribute) never
// runs. Main thread.
namespace MermaidSupport {

// The fonts of every page and drawing; CJK text falls back to Noto Sans CJK SC on Linux.
[[nodiscard]] QString fontFamily();

// Compact JSON, members sorted by name; "{}" if it cannot be written.
[[nodiscard]] QString themeVariablesJSON(const MermaidPalette& palette);
// What a mind map draws over themeVariablesJSON: the branches of each of its sections in the
// palette's line colour and the texts in its text colour. Left to itself, the script darkens
// the node fill into the branch colour, which on a dark card is black. Not for every diagram:
// the kinds that fill their sections with these colours (timelines, kanban boards) carry the
// section texts on them.
inline constexpr int mindmapSections = 12;
[[nodiscard]] QString mindmapThemeVariablesJSON(const MermaidPalette& palette);
[[nodiscard]] QString beautifulOptionsJSON(const MermaidPalette& palette);

// Read from the resources once per process; nothing when missing or empty.
[[nodiscard]] const std::optional<QString>& mermaidScript();
[[nodiscard]] const std::optional<QString>& beautifulMermaidScript();

// The diagram source as a JavaScript string literal that cannot end its script element
// ("<" written as \u003c) or a line (U+2028, U+2029 escaped). Nothing if it cannot be
// encoded.
[[nodiscard]] std::optional<QString> sourceLiteral(QStringView code);

[[nodiscard]] QString pageStyle(const MermaidPalette& palette, bool interactive);
// A page that lays out a stored drawing and reports it with status "cached".
[[nodiscard]] QString cachedDocument(const QString& svg, const MermaidPalette& palette,
                                     bool interactive);
// A page that renders `code` and reports "ok" or "error"; nothing without the Mermaid
// script or when the source cannot be encoded. The second renderer is optional; of what it
// draws only listed shapes, text and paint servers with listed attributes are shown.
[[nodiscard]] std::optional<QString> renderDocument(
    QStringView code, const MermaidPalette& palette, bool interactive,
    const std::optional<QString>& mermaidScript, const std::optional<QString>& beautifulScript);
// The drawing page (MermaidDrawings): both palettes, the renderers, and window.cqDraw(id,
// source, dark, scale, stored), which draws the source, or the stored markup of a drawing
// made before, into a PNG picture at `scale` device pixels per pixel (less for a drawing
// too large for a picture) and posts "drawn" with "id", "svg", the natural "width" and
// "height" and the "picture" as a data address, or "error" with "id" and "reason". Posts
// "ready" once it takes drawings. Without the Mermaid script only stored drawings draw. Any
// thread: it only builds text.
[[nodiscard]] QString drawingDocument(const std::optional<QString>& mermaidScript,
                                      const std::optional<QString>& beautifulScript);

} // namespace MermaidSupport

} // namespace tov
