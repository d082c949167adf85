#pragma once

#include <QCoreApplication>
#include <QString>

#include <concepts>

namespace tov {

// The user-visible text for a Chinese literal, looked up with the literal itself as the
// key; the Chinese text is what ships, so with no translator installed it comes back as is.
[[nodiscard]] inline QString localized(const char* chineseLiteral) {
  return QCoreApplication::translate("Colloquay", chineseLiteral);
}

// Each integer fills the next "%lld" of the looked-up text, in order.
template <std::integral... Counts>
  requires(sizeof...(Counts) > 0)
[[nodiscard]] QString localized(const char* chineseLiteral, Counts... counts) {
  QString text = localized(chineseLiteral);
  qsizetype from = 0;
  const auto fill = [&](long long count) {
    const qsizetype at = text.indexOf(QLatin1StringView("%lld"), from);
    if (at < 0)
      return;
    const QString number = QString::number(count);
    text.replace(at, 4, number);
    from = at + number.size();
  };
  (fill(static_cast<long long>(counts)), ...);
  return text;
}

} // namespace tov

namespace tov {

// Each text fills the next "%@" of the looked-up text, in order, inserted as it stands (a
// "%@" inside an inserted text is left alone).
template <typename... Texts>
  requires(sizeof...(Texts) > 0 && (std::convertible_to<const Texts&, QString> && ...))
[[nodiscard]] QString localized(const char* chineseLiteral, const Texts&... values) {
  QString text = localized(chineseLiteral);
  qsizetype from = 0;
  const auto fill = [&](const QString& value) {
    const qsizetype at = text.indexOf(QLatin1StringView("%@"), from);
    if (at < 0)
      return;
    text.replace(at, 2, value);
    from = at + value.size();
  };
  (fill(QString(values)), ...);
  return text;
}

} // namespace tov
