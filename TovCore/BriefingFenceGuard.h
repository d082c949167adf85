#pragma once

#include <QMap>
#include <QString>
#include <QStringView>

#include <functional>

namespace tov {

// Keeps fenced Mermaid diagrams away from line-based rules on notes: each closed block is
// swapped for one placeholder line and put back afterwards. Pure functions.
namespace BriefingFenceGuard {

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
