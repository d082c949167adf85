#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <span>

namespace tov {

// One full-text table: a trigram FTS5 table `fts` with the single column `body`, holding
// one row per source row of `table` for which `liveSQL` holds, under the source row's
// rowid, with the text `bodySQL` builds. In both SQL texts "#ROW#" stands for the source
// row: "new" inside triggers, the table's own name when filling from stored rows.
struct SearchIndex {
  QLatin1StringView fts;
  QLatin1StringView table;
  QLatin1StringView liveSQL;
  QLatin1StringView bodySQL;

  // The seven indexes, in the order the schema creates them.
  [[nodiscard]] static std::span<const SearchIndex> all();
};

// The placeholder every SQL text of a SearchIndex uses for the source row.
inline constexpr QLatin1StringView searchRowPlaceholder("#ROW#");

// How a search statement matches `text` (already escaped for LIKE when `escaped`) in the
// column `body` of the full-text table aliased `alias`. SQLite 3.40's trigram index answers
// a LIKE pattern of fewer than three characters with no rows at all (a two-character
// Chinese name finds nothing), so such a pattern is matched by scanning ("+f.body"), which
// keeps the index out of it; longer patterns use the index.
[[nodiscard]] QString searchMatchClause(QStringView alias, QStringView unescapedText, bool escaped);

} // namespace tov
