/*
 * Turns one note into an ordered list of pieces measured in user-perceived characters. chunks()
 * returns a short note whole; otherwise sections() splits it at headings, cutSection() breaks up
 * sections that are too long, and a greedy pass packs neighbouring pieces together again. chunks()
 * does not call stripHeader(), so header lines still present stay in the output.
 */
#include "TovCore/Knowledge/SedimentNoteSplitter.h"

#include "TovCore/Support/Text.h"

namespace tov::SedimentNoteSplitter {

using text::TrimSet;

QString stripHeader(QStringView note) {
  const QList<QStringView> lines = note.split(u'\n');
  qsizetype first = 0;
  for (; first < lines.size(); ++first) {
    const QString line = text::trimmed(lines[first], TrimSet::whitespace);
    // Only the marker line itself is skipped: a quoted "> text" line below it ends the header. The
    // test uses a trimmed copy, so the kept lines retain their indentation.
    if (!line.isEmpty() && !line.startsWith(u"> [!info]") && !line.startsWith(u"> [!warning]"))
      break;
  }
  QStringList kept;
  for (qsizetype i = first; i < lines.size(); ++i)
    kept.append(lines[i].toString());
  return kept.join(u'\n');
}

QStringList sections(QStringView text) {
  QStringList result;
  QStringList current;
  const auto close = [&] {
    if (current.isEmpty())
      return;
    QString section = text::trimmed(current.join(u'\n'), TrimSet::whitespaceAndNewlines);
    if (!section.isEmpty())
      result.append(std::move(section));
    current.clear();
  };
  for (const QStringView line : text.split(u'\n')) {
    // Closing before the append puts a heading at the top of its own section. "### " does not
    // match.
    if (line.startsWith(u"## "))
      close();
    current.append(line.toString());
  }
  close();
  return result;
}

QStringList cutSection(QStringView section) {
  QStringList pieces;
  for (const QStringView paragraph : section.split(u"\n\n")) {
    if (paragraph.isEmpty())
      continue;
    // There is one more boundary than characters, the last being the end: 40000 characters give
    // slices of 16000, 16000 and 8000.
    const QList<qsizetype> boundaries = text::graphemeBoundaries(paragraph);
    const qsizetype characters = boundaries.size() - 1;
    for (qsizetype start = 0; start < characters; start += maxChunkChars) {
      const qsizetype end = qMin(start + maxChunkChars, characters);
      pieces.append(paragraph.sliced(boundaries[start], boundaries[end] - boundaries[start])
                        .toString());
    }
  }
  return pieces;
}

QStringList chunks(QStringView note) {
  const QString trimmed = text::trimmed(note, TrimSet::whitespaceAndNewlines);
  if (trimmed.isEmpty())
    return {};
  if (text::graphemeCount(trimmed) <= splitThreshold)
    return {trimmed};

  QStringList pieces;
  for (const QString& section : sections(trimmed)) {
    if (text::graphemeCount(section) <= maxChunkChars)
      pieces.append(section);
    else
      pieces.append(cutSection(section));
  }

  QStringList result;
  QString current;
  qsizetype currentChars = 0;
  for (const QString& piece : pieces) {
    const qsizetype pieceChars = text::graphemeCount(piece);
    // The 2 counts the joining line feeds: after 9000 characters a piece of 6998 still fits, one
    // of 6999 starts a new chunk.
    if (!current.isEmpty() && currentChars + 2 + pieceChars > maxChunkChars) {
      result.append(current);
      current.clear();
      currentChars = 0;
    }
    if (current.isEmpty()) {
      current = piece;
      currentChars = pieceChars;
    } else {
      // A chunk ending in a carriage return joins the first line feed into one character.
      currentChars += 2 + pieceChars - (current.endsWith(u'\r') ? 1 : 0);
      current += QStringLiteral("\n\n") + piece;
    }
  }
  if (!current.isEmpty())
    result.append(current);
  return result;
}

} // namespace tov::SedimentNoteSplitter
