#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace tov {

// A one-line excerpt of a search hit with the match located in it. Positions and lengths
// count user-perceived characters (grapheme clusters).
struct SearchSnippet {
  struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };

  QString text;
  std::optional<Range> matchRange;  // absent when the query was not found

  // Flattens `body` onto one line (CR LF, LF and CR each become one space), finds the first
  // occurrence of `query` ignoring case (canonically equivalent forms match; a match never
  // starts or ends inside a character), and keeps `radius` characters on each side, with
  // "…" where text was cut. Without a match, the first 2 × radius characters. In composed
  // text (the usual case) only the stretch near the match is segmented into characters, so
  // long bodies stay cheap; decomposed text is segmented whole.
  [[nodiscard]] static SearchSnippet make(QStringView body, QStringView query,
                                          std::int64_t radius);

  friend bool operator==(const SearchSnippet&, const SearchSnippet&) = default;
};

} // namespace tov
