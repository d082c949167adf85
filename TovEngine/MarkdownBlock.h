#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>

namespace tov {

// The blocks a note is drawn as, one view per block. Inline markup stays in the texts.

// A heading line: 1 to 6 hashes; `text` without them, trimmed.
struct MarkdownHeading {
  int level = 1;
  QString text;
  friend bool operator==(const MarkdownHeading&, const MarkdownHeading&) = default;
};

// Ordinary lines exactly as written, joined with line feeds.
struct MarkdownParagraph {
  QString text;
  friend bool operator==(const MarkdownParagraph&, const MarkdownParagraph&) = default;
};

// One list line. Items never nest: `depth` (0 to 2) says how far the line was indented.
struct MarkdownListItem {
  std::optional<std::int64_t> ordinal;  // numbered items only
  int depth = 0;
  std::optional<bool> task;  // check-box items only: whether the box is ticked
  QString text;              // as written, trailing white space included
  friend bool operator==(const MarkdownListItem&, const MarkdownListItem&) = default;
};

// Quoted lines without their marker, joined with line feeds.
struct MarkdownQuote {
  QString text;
  friend bool operator==(const MarkdownQuote&, const MarkdownQuote&) = default;
};

// A quote opened by a header such as "> [!warning] Title".
struct MarkdownCallout {
  QString kind;  // lower case
  QString title;  // possibly empty
  QStringList body;  // the non-blank quoted lines after the header
  friend bool operator==(const MarkdownCallout&, const MarkdownCallout&) = default;
};

// A fenced block; `language` may be empty ("mermaid" for diagrams).
struct MarkdownCode {
  QString language;
  QString text;
  friend bool operator==(const MarkdownCode&, const MarkdownCode&) = default;
};

// A pipe table; rows may have any number of cells.
struct MarkdownTable {
  QStringList header;
  QList<QStringList> rows;
  friend bool operator==(const MarkdownTable&, const MarkdownTable&) = default;
};

struct MarkdownRule {
  friend bool operator==(const MarkdownRule&, const MarkdownRule&) = default;
};

using MarkdownBlock = std::variant<MarkdownHeading, MarkdownParagraph, MarkdownListItem,
                                   MarkdownQuote, MarkdownCallout, MarkdownCode, MarkdownTable,
                                   MarkdownRule>;

} // namespace tov
