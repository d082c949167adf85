#pragma once

#include "TovEngine/MarkdownBlock.h"

#include <QList>
#include <QStringView>

namespace tov {

// The line-based cut of a note into blocks that the note view draws. Pure and stateless:
// any thread, never fails. Runs on every render, so it stays linear in the text and only
// tries a pattern on lines whose first character allows it to match.
namespace MarkdownBlocks {

// The blocks in the order of the text; none for an empty or blank text. "\r\n" counts as
// one line break; a lone carriage return stays inside its line.
[[nodiscard]] QList<MarkdownBlock> parse(QStringView text);

} // namespace MarkdownBlocks

} // namespace tov
