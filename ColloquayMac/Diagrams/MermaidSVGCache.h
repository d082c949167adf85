#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tov {

// Rendered diagrams of this process, so that a diagram drawn once (by any card or zoom
// window, in the same appearance) shows again without loading the renderer into its page.
// In memory only, at most 64 keys, the first stored evicted first. Main thread only: no lock.
namespace MermaidSVGCache {

struct Entry {
  QString svg;          // as the page reported it
  double height = 0;    // the height the page reported, in points

  friend bool operator==(const Entry&, const Entry&) = default;
};

inline constexpr int capacity = 64;

// SHA-256 of "v3|<source trimmed>|dark|light", 64 lower-case hexadecimal digits.
[[nodiscard]] QString key(QStringView code, bool isDark);
// Changes neither the entries nor their age.
[[nodiscard]] std::optional<Entry> lookup(const QString& key);
// A new key may evict the oldest; an existing key is overwritten and keeps its age.
void store(const QString& key, const QString& svg, double height);

} // namespace MermaidSVGCache

} // namespace tov
