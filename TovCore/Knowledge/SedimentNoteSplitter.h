#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Prepares a meeting's note for knowledge extraction: drops the header callouts at its
// top and cuts a long note into chunks that fit one request. Lengths are characters.
namespace tov::SedimentNoteSplitter {

// A note of at most this many characters (trimmed) is sent whole.
inline constexpr qsizetype splitThreshold = 20000;
// No chunk of a longer note has more characters than this.
inline constexpr qsizetype maxChunkChars = 16000;

// The note without the blank, "> [!info]" and "> [!warning]" lines before its first other
// line.
[[nodiscard]] QString stripHeader(QStringView note);

// The chunks to send, in order: the trimmed note alone, or its "## " sections and cut
// paragraphs packed together with blank lines in between. Empty for a blank note.
[[nodiscard]] QStringList chunks(QStringView note);

// The note's sections: each "## " line starts one; trimmed, empty ones dropped.
[[nodiscard]] QStringList sections(QStringView text);

// A section's paragraphs, each longer one cut into consecutive slices of maxChunkChars.
[[nodiscard]] QStringList cutSection(QStringView section);

} // namespace tov::SedimentNoteSplitter
