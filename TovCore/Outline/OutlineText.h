#pragma once

#include "TovCore/Outline/OutlineModel.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Text operations wherever model text becomes outline text or outline text goes back into a
// prompt. Lengths are user-perceived characters.
namespace tov::OutlineText {

// Put where compress() cut out the middle; 27 characters.
[[nodiscard]] QString compressionMarker();

// One clean line of at most `limit` characters (possibly empty): emphasis, time links,
// list, quote and number marks removed, whitespace runs folded into single spaces. A sign
// in front of a number ("-20%", "+1") is content, not a list mark, and is kept.
[[nodiscard]] QString clean(QStringView text, qsizetype limit);

// Key under which two titles or points count as the same: cleaned, lower-cased, without
// whitespace and punctuation.
[[nodiscard]] QString matchKey(QStringView text);

// A node whose identifier follows from anchor, cleaned title and ordinal; no node when the
// title cleans to nothing. Points are cleaned, de-duplicated exactly and capped at five.
[[nodiscard]] std::optional<OutlineNode> makeNode(QStringView title,
                                                  std::optional<std::int64_t> anchorMs,
                                                  const QStringList& children,
                                                  std::int64_t ordinal);

// The trimmed text when it fits in max(limit, 800) characters, else its head and tail
// around compressionMarker().
[[nodiscard]] QString compress(QStringView text, qsizetype limit);

// "- title" lines with "  - point" lines under them, joined by line feeds.
[[nodiscard]] QString render(const QList<OutlineNode>& nodes);

} // namespace tov::OutlineText
