#pragma once

#include "TovCore/Support/Json.h"

#include <QString>
#include <QStringView>

#include <array>
#include <concepts>
#include <optional>
#include <utility>

// Enumerations stored as text. Each enumeration declares its cases once:
//
//   template <> struct StoredCases<Track> {
//     static constexpr std::array cases{StoredCase{Track::mic, u"mic"}, ...};
//   };
//
// and gets toStored(), fromStored<E>(), allCases<E>() and JSON as a single string.
// The stored text is exact; an enumerator that is a C++ keyword keeps its stored text.
namespace tov {

template <class E>
struct StoredCase {
  E value;
  QStringView text;
};
template <class E>
StoredCase(E, const char16_t*) -> StoredCase<E>;

template <class E>
struct StoredCases;

template <class E>
concept StoredEnum = std::is_enum_v<E> && requires { StoredCases<E>::cases; };

template <StoredEnum E>
[[nodiscard]] constexpr const auto& allCases() {
  return StoredCases<E>::cases;
}

template <StoredEnum E>
[[nodiscard]] QString toStored(E value) {
  for (const auto& c : StoredCases<E>::cases)
    if (c.value == value)
      return c.text.toString();
  Q_ASSERT_X(false, "tov::toStored", "a case without stored text");
  return {};
}

// The case whose stored text equals `text` exactly; anything else gives no value.
template <StoredEnum E>
[[nodiscard]] std::optional<E> fromStored(QStringView text) {
  for (const auto& c : StoredCases<E>::cases)
    if (c.text == text)
      return c.value;
  return std::nullopt;
}

template <StoredEnum E, class J>
void to_json(J& j, E value) {
  j = toStored(value).toStdString();
}

template <StoredEnum E, class J>
void from_json(const J& j, E& value) {
  if (!j.is_string())
    throw json::JsonError(QStringLiteral("expected a string"));
  const auto text = QString::fromStdString(j.template get<std::string>());
  const auto decoded = fromStored<E>(text);
  if (!decoded)
    throw json::JsonError(QStringLiteral("\"%1\" names no case").arg(text));
  value = *decoded;
}

} // namespace tov
