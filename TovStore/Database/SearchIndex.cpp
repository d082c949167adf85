/*
 * Defines which text of which rows is searchable, and how a statement matches against it. The
 * table pairs each full-text table with its source, and searchMatchClause writes the condition
 * whose single question mark takes the LIKE pattern.
 */
#include "TovStore/Database/SearchIndex.h"

#include "TovCore/Support/Text.h"

#include <array>

namespace tov {

using namespace Qt::Literals::StringLiterals;

namespace {

// Lists stored as JSON are joined with spaces. Invalid JSON is read as '[]', and IFNULL turns the
// NULL that group_concat gives for no values into '', since a NULL operand would make the whole
// body NULL.
constexpr std::array<SearchIndex, 7> indexes{{
    {"ftsMeeting"_L1, "meeting"_L1, "#ROW#.deletedAt IS NULL"_L1, "#ROW#.title"_L1},
    {"ftsSegment"_L1, "segment"_L1, "#ROW#.deletedAt IS NULL"_L1, "#ROW#.text"_L1},
    {"ftsNote"_L1, "noteVersion"_L1, "#ROW#.deletedAt IS NULL AND #ROW#.isCurrent = 1"_L1,
     "#ROW#.body"_L1},
    {"ftsOutline"_L1, "outlineNode"_L1, "#ROW#.deletedAt IS NULL"_L1,
     "#ROW#.title || ' ' || IFNULL((SELECT group_concat(value, ' ') FROM json_each(CASE WHEN "
     "json_valid(#ROW#.childrenJSON) THEN #ROW#.childrenJSON ELSE '[]' END)), '')"_L1},
    {"ftsPerson"_L1, "person"_L1, "#ROW#.deletedAt IS NULL"_L1,
     "#ROW#.name || ' ' || IFNULL((SELECT group_concat(value, ' ') FROM json_each(CASE WHEN "
     "json_valid(#ROW#.aliases) THEN #ROW#.aliases ELSE '[]' END)), '') || ' ' || #ROW#.role || "
     "' ' || #ROW#.organization"_L1},
    {"ftsTodo"_L1, "todo"_L1, "#ROW#.deletedAt IS NULL"_L1,
     "#ROW#.task || ' ' || #ROW#.ownerText || ' ' || IFNULL((SELECT group_concat(CASE WHEN type "
     "= 'object' THEN json_extract(value, '$.text') END, ' ') FROM json_each(CASE WHEN "
     "json_valid(#ROW#.subtasks) THEN #ROW#.subtasks ELSE '[]' END)), '')"_L1},
    {"ftsCard"_L1, "learningCard"_L1, "#ROW#.deletedAt IS NULL"_L1,
     "#ROW#.title || ' ' || #ROW#.summary || ' ' || IFNULL((SELECT group_concat(value, ' ') FROM "
     "json_each(CASE WHEN json_valid(#ROW#.tags) THEN #ROW#.tags ELSE '[]' END)), '')"_L1},
}};

} // namespace

std::span<const SearchIndex> SearchIndex::all() {
  return indexes;
}

QString searchMatchClause(QStringView alias, QStringView unescapedText, bool escaped) {
  // The index counts characters as code points, not graphemes or UTF-16 units.
  QString clause;
  // Counts the text before escaping: "a%" is two characters, though its escaped form has three,
  // and yields "+f.body LIKE ?" plus the ESCAPE clause.
  if (text::scalarCount(unescapedText) < 3)
    clause += u'+';
  clause += alias.toString() + u".body LIKE ?"_s;
  if (escaped)
    clause += uR"( ESCAPE '\')"_s;
  return clause;
}

} // namespace tov
