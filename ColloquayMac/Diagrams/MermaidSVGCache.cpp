/*
 * Keeps rendered diagrams in one map that lives as long as the process, beside a list of the same
 * keys in the order they were first stored. One key from key() serves both lookup and store, and
 * store alone changes the map and the list, keeping them in step.
 */
#include "ColloquayMac/Diagrams/MermaidSVGCache.h"

#include "TovCore/Support/Text.h"

#include <QCryptographicHash>
#include <QHash>
#include <QStringList>

namespace tov::MermaidSVGCache {

namespace {

struct Storage {
  QHash<QString, Entry> entries;
  QStringList order;  // first storage first
};

Storage& storage() {
  static Storage instance;
  return instance;
}

} // namespace

QString key(QStringView code, bool isDark) {
  const QString text = QStringLiteral("v3|") + text::trimmed(code) + QLatin1Char('|') +
                       (isDark ? QStringLiteral("dark") : QStringLiteral("light"));
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<Entry> lookup(const QString& key) {
  const Storage& cache = storage();
  const auto found = cache.entries.constFind(key);
  if (found == cache.entries.constEnd())
    return std::nullopt;
  return *found;
}

void store(const QString& key, const QString& svg, double height) {
  Storage& cache = storage();
  if (!cache.entries.contains(key)) {
    // With 64 keys held, a 65th first drops the front of order from both.
    if (cache.order.size() >= capacity)
      cache.entries.remove(cache.order.takeFirst());
    cache.order.append(key);
  }
  cache.entries.insert(key, Entry{svg, height});
}

} // namespace tov::MermaidSVGCache
