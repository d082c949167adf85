#pragma once

#include <QMap>
#include <QString>
#include <QStringView>

#include <functional>

namespace tov {

// Repairs the code fences of generated notes and keeps fenced Mermaid diagrams away from
// line-based rules: each closed block is swapped for one placeholder line and put back
// afterwards. Pure functions; "\r\n" reads as one line break.
namespace BriefingFenceGuard {

// Without the fence that wraps the whole note (an opening "```", "```markdown", "```md" or
// "```text" as the first non-blank line and a bare fence as the last). Inner code blocks must
// be closed and no bare fence may close the wrapper early; otherwise, and for a text without
// a wrapper, the text comes back unchanged (carriage returns included).
[[nodiscard]] QString unwrapOuterMarkdownFence(QStringView text);

// Mermaid fence lines written as "```mermaid" and "```"; a block left open is closed after
// its last non-blank line, at a heading that follows a blank line or at the end.
[[nodiscard]] QString closeUnclosedMermaidFences(QStringView text);

// Placeholder key → block text ("```mermaid", the diagram lines, "```").
using MermaidBlocks = QMap<QString, QString>;

struct ProtectedText {
  QString text;
  MermaidBlocks blocks;
};

// "\r\n" becomes "\n". Each Mermaid opening line (any letter case, spaces allowed) with a
// bare closing fence after it becomes one line holding a key that never occurs in the
// input; an opening without a closing fence stays as it is.
[[nodiscard]] ProtectedText protectMermaid(QStringView text);

// Every key replaced by its block.
[[nodiscard]] QString restoreMermaid(QString text, const MermaidBlocks& blocks);

// Protect, transform, restore.
[[nodiscard]] QString transformOutsideMermaid(QStringView text,
                                              const std::function<QString(const QString&)>& transform);

// Protect, then every key replaced by nothing (each block leaves an empty line).
[[nodiscard]] QString stripMermaidBlocks(QStringView text);

} // namespace BriefingFenceGuard

} // namespace tov
