#include "TovCore/Meeting/SearchSnippet.h"

#include "TovCore/Support/Text.h"

#include <QList>

#include <algorithm>

namespace tov {

namespace {

constexpr QChar ellipsis(0x2026);

// Units that are in composed form whatever surrounds them: below the combining marks,
// CJK and fullwidth forms, emoji and their joiners and selectors. No canonical composition
// pairs two of them, so text made only of them is composed already.
bool isTriviallyComposed(char16_t u) {
  return u < 0x300 || (u >= 0x3000 && u <= 0x3029) || (u >= 0x3400 && u <= 0x4DBF) ||
         (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF01 && u <= 0xFF5E) || u == 0x200D ||
         (u >= 0xFE00 && u <= 0xFE0F) ||
         (u >= 0xD83C && u <= 0xD83E) ||  // high surrogates of U+1F000..U+1FBFF
         (u >= 0xDC00 && u <= 0xDFFF);    // low surrogates: their high half decides
}

struct FlatText {
  QString text;
  bool isComposed = false;
};

// CR LF, then LF, then CR each become one space; one pass that also tells whether the
// text is certainly composed, so that the common case skips normalization.
FlatText flattened(QStringView body) {
  FlatText flat;
  flat.text.resize(body.size());
  QChar* out = flat.text.data();
  bool trivial = true;
  for (qsizetype i = 0; i < body.size(); ++i) {
    const char16_t u = body[i].unicode();
    if (u == u'\r' || u == u'\n') {
      *out++ = QLatin1Char(' ');
      if (u == u'\r' && i + 1 < body.size() && body[i + 1] == u'\n')
        ++i;
      continue;
    }
    trivial = trivial && isTriviallyComposed(u);
    *out++ = QChar(u);
  }
  flat.text.truncate(out - flat.text.constData());
  flat.isComposed =
      trivial || flat.text.normalized(QString::NormalizationForm_C) == flat.text;
  return flat;
}

// A query of these units matches only itself ignoring case: no other character folds to a
// CJK character, a fullwidth non-letter or an ASCII non-letter.
bool isCaseless(QStringView query) {
  for (const QChar c : query) {
    const char16_t u = c.unicode();
    const bool caseless = (u < 0x80 && !((u | 0x20) >= u'a' && (u | 0x20) <= u'z')) ||
                          (u >= 0x3000 && u <= 0x3029) || (u >= 0x3400 && u <= 0x4DBF) ||
                          (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF01 && u <= 0xFF20) ||
                          (u >= 0xFF3B && u <= 0xFF40) || (u >= 0xFF5B && u <= 0xFF5E);
    if (!caseless)
      return false;
  }
  return true;
}

// Segmentation may start or stop where a boundary lies whatever surrounds it.
bool isSafeCut(QStringView t, qsizetype at) {
  return at <= 0 || at >= t.size() || text::isCertainGraphemeBoundary(t[at - 1], t[at]);
}

// Grapheme boundaries of a stretch of the text that begins and ends at safe cuts, as
// offsets into the whole text. In text without safe cuts the stretch grows to all of it.
class BoundaryWindow {
public:
  explicit BoundaryWindow(QStringView text) : m_text(text) {}

  // Boundaries of a stretch spanning at least [from, to], clamped to the text.
  const QList<qsizetype>& cover(qsizetype from, qsizetype to) {
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    to = std::clamp<qsizetype>(to, from, m_text.size());
    if (!m_boundaries.isEmpty() && m_boundaries.front() <= from && m_boundaries.back() >= to)
      return m_boundaries;
    while (!isSafeCut(m_text, from))
      --from;
    while (!isSafeCut(m_text, to))
      ++to;
    m_boundaries = text::graphemeBoundaries(m_text.sliced(from, to - from));
    for (qsizetype& boundary : m_boundaries)
      boundary += from;
    return m_boundaries;
  }

  [[nodiscard]] bool reachesStart() const { return m_boundaries.front() == 0; }
  [[nodiscard]] bool reachesEnd() const { return m_boundaries.back() == m_text.size(); }

private:
  QStringView m_text;
  QList<qsizetype> m_boundaries;
};

// Index of `offset` among `boundaries`, or none when it falls inside a grapheme.
std::optional<qsizetype> boundaryIndex(const QList<qsizetype>& boundaries, qsizetype offset) {
  const auto found = std::lower_bound(boundaries.cbegin(), boundaries.cend(), offset);
  if (found == boundaries.cend() || *found != offset)
    return std::nullopt;
  return found - boundaries.cbegin();
}

// The excerpt around the graphemes [first, last) of `boundaries`, which must reach `radius`
// graphemes to each side or to the end of the text on that side.
SearchSnippet excerpt(QStringView t, const QList<qsizetype>& boundaries, qsizetype first,
                      qsizetype last, qsizetype radius) {
  const qsizetype from = std::max<qsizetype>(first - radius, 0);
  const qsizetype to = std::min<qsizetype>(last + radius, boundaries.size() - 1);
  const bool cutBefore = boundaries[from] > 0;
  const bool cutAfter = boundaries[to] < t.size();
  SearchSnippet snippet;
  if (cutBefore)
    snippet.text += ellipsis;
  snippet.text += t.sliced(boundaries[from], boundaries[to] - boundaries[from]);
  if (cutAfter)
    snippet.text += ellipsis;
  snippet.matchRange = SearchSnippet::Range{(cutBefore ? 1 : 0) + first - from, last - first};
  return snippet;
}

// The excerpt for a candidate match at units [begin, end) of NFC text, segmenting only a
// stretch around it; none when the candidate starts or ends inside a grapheme.
std::optional<SearchSnippet> excerptNear(QStringView t, BoundaryWindow& window, qsizetype begin,
                                         qsizetype end, qsizetype radius) {
  // A grapheme takes at least one unit; most take one or two.
  for (qsizetype reach = 2 * radius + 16;; reach *= 2) {
    const QList<qsizetype>& boundaries = window.cover(begin - reach, end + reach);
    const auto first = boundaryIndex(boundaries, begin);
    const auto last = boundaryIndex(boundaries, end);
    if (!first || !last)
      return std::nullopt;
    const bool enoughBefore = *first >= radius || window.reachesStart();
    const bool enoughAfter = boundaries.size() - 1 - *last >= radius || window.reachesEnd();
    if (enoughBefore && enoughAfter)
      return excerpt(t, boundaries, *first, *last, radius);
  }
}

// Text that is not in composed form: each grapheme is composed on its own, so that a
// match in the composed copy maps back to whole graphemes of the original.
std::optional<SearchSnippet> findInDecomposedText(QStringView t, QStringView query,
                                                  qsizetype radius) {
  const QList<qsizetype> boundaries = text::graphemeBoundaries(t);
  QString composed;
  composed.reserve(t.size());
  QList<qsizetype> composedBoundaries{0};
  composedBoundaries.reserve(boundaries.size());
  for (qsizetype i = 0; i + 1 < boundaries.size(); ++i) {
    composed += t.sliced(boundaries[i], boundaries[i + 1] - boundaries[i])
                    .toString()
                    .normalized(QString::NormalizationForm_C);
    composedBoundaries.append(composed.size());
  }
  for (qsizetype at = composed.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
       at = composed.indexOf(query, at + 1, Qt::CaseInsensitive)) {
    const auto first = boundaryIndex(composedBoundaries, at);
    const auto last = boundaryIndex(composedBoundaries, at + query.size());
    if (first && last)
      return excerpt(t, boundaries, *first, *last, radius);
  }
  return std::nullopt;
}

std::optional<SearchSnippet> findMatch(const FlatText& flat, QStringView query,
                                       qsizetype radius) {
  const QString composedQuery = query.toString().normalized(QString::NormalizationForm_C);
  if (!flat.isComposed)
    return findInDecomposedText(flat.text, composedQuery, radius);
  const QStringView t = flat.text;
  const Qt::CaseSensitivity cs = isCaseless(composedQuery) ? Qt::CaseSensitive : Qt::CaseInsensitive;
  BoundaryWindow window(t);
  for (qsizetype at = t.indexOf(composedQuery, 0, cs); at >= 0;
       at = t.indexOf(composedQuery, at + 1, cs)) {
    if (auto snippet = excerptNear(t, window, at, at + composedQuery.size(), radius))
      return snippet;
  }
  return std::nullopt;
}

SearchSnippet opening(QStringView t, qsizetype radius) {
  const qsizetype wanted = 2 * radius;
  BoundaryWindow window(t);
  for (qsizetype reach = wanted + 16;; reach *= 2) {
    const QList<qsizetype>& boundaries = window.cover(0, reach);
    if (boundaries.size() - 1 >= wanted || window.reachesEnd()) {
      const qsizetype cut = boundaries[std::min(wanted, boundaries.size() - 1)];
      SearchSnippet snippet{t.first(cut).toString(), std::nullopt};
      if (cut < t.size())
        snippet.text += ellipsis;
      return snippet;
    }
  }
}

} // namespace

SearchSnippet SearchSnippet::make(QStringView body, QStringView query, std::int64_t radius) {
  const FlatText flat = flattened(body);
  // More graphemes than units cannot be kept, so larger radii change nothing.
  const qsizetype kept =
      static_cast<qsizetype>(std::clamp<std::int64_t>(radius, 0, flat.text.size()));
  if (!query.isEmpty()) {
    if (auto snippet = findMatch(flat, query, kept))
      return *snippet;
  }
  return opening(flat.text, kept);
}

} // namespace tov
