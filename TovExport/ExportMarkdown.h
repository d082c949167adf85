#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>

namespace tov {

struct ExportSegment;

// Text pieces shared by the renderers of exported files and by the share text. Output
// lines end with a single line feed, never a carriage return.
namespace ExportPlanner {

// One front-matter line: the key verbatim, ": ", the value already in its final form
// (bare, quoted() or inlineList()).
struct FrontMatterEntry {
  QString key;
  QString value;
};

// "---", one line per entry in order, "---", each ending in a line feed.
[[nodiscard]] QString frontMatter(const QList<FrontMatterEntry>& entries);

// One YAML double-quoted scalar. A line feed becomes a space; tab, carriage return, the
// quote and the backslash are escaped; every other control character, the characters a
// YAML 1.1 reader would take as line breaks (U+0085, U+2028, U+2029) and the
// non-characters U+FFFE and U+FFFF are written as \uXXXX, so that every YAML reader gets
// the text back. Everything else passes unchanged.
[[nodiscard]] QString quoted(QStringView text);
// "[" + the quoted items joined with ", " + "]"; "[]" for none.
[[nodiscard]] QString inlineList(const QStringList& items);
// "[[" + name + "]]".
[[nodiscard]] QString wikiLink(QStringView fileName);
// The wiki links of the named ones of `ids`, in their order; ids without a name are left out.
[[nodiscard]] QStringList wikiLinks(const QStringList& ids, const QHash<QString, QString>& names);
// The pieces between runs of Unicode white space (line breaks included), joined with one
// space; empty for a text of white space only.
[[nodiscard]] QString singleLine(QStringView text);

// "mm:ss" below one hour, "h:mm:ss" from one hour on; every negative offset gives "00:00".
[[nodiscard]] QString clockText(std::chrono::milliseconds offset);
// "hh:mm:ss" with at least two hour digits; a negative duration gives "00:00:00".
[[nodiscard]] QString formatDuration(std::chrono::seconds duration);

// Notes embedded under a heading of a larger document: a leading "# <title>" line and the
// blank lines around it are removed, and headings of levels 1 to 5 outside fenced code
// move one level down. The result ends without an added line feed.
[[nodiscard]] QString demoteHeadings(QStringView markdown, QStringView title);

// By start offset; equal offsets keep their order in the list.
[[nodiscard]] QList<ExportSegment> orderedSegments(const QList<ExportSegment>& segments);

} // namespace ExportPlanner
} // namespace tov
