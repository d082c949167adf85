#pragma once

// Field-by-field equality of the export values; used by their .cpp files only.

#include "TovCore/Support/Text.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>

namespace tov::exportvalues {

// Texts compare as Unicode strings: canonically equivalent texts are equal.
inline bool same(const QString& a, const QString& b) {
  return text::canonicallyEqual(a, b);
}
// Instants compare as points in time, whatever zone they carry.
inline bool same(const QDateTime& a, const QDateTime& b) {
  return a == b;
}
template <class T>
bool same(const T& a, const T& b) {
  return a == b;
}
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value())
    return false;
  return !a || same(*a, *b);
}
template <class T>
bool same(const QList<T>& a, const QList<T>& b) {
  if (a.size() != b.size())
    return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i]))
      return false;
  return true;
}

// Compares two std::tie() tuples of the same fields in declaration order.
template <class... A>
bool sameFields(const std::tuple<A...>& a, const std::tuple<A...>& b) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (same(std::get<I>(a), std::get<I>(b)) && ...);
  }(std::index_sequence_for<A...>{});
}

} // namespace tov::exportvalues
