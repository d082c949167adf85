/*
 * Converts between a list field's typed text and its entries, scanning once and cutting a piece at
 * each separator.
 */
#include "ColloquayMac/Model/AliasText.h"

#include "TovCore/Support/Text.h"

#include <QCoreApplication>

namespace tov {

QStringList splitAliases(QStringView text) {
  QStringList entries;
  qsizetype start = 0;
  const auto take = [&](qsizetype end) {
    const QStringView piece = text::trimmedView(text.mid(start, end - start));
    if (!piece.isEmpty())
      entries << piece.toString();
    start = end + 1;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u',' || c == u'，' || c == u'、')
      take(i);
  }
  // The last piece has no separator after it; "a,，b" gives "a", an empty piece that is dropped,
  // and here "b".
  take(text.size());
  return entries;
}

QString joinAliases(const QStringList& entries) {
  return entries.join(
      QCoreApplication::translate("Colloquay", "，", "别名/标签拼接分隔符；英文为「, 」"));
}

} // namespace tov
