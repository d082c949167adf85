#pragma once

#include "TovCore/Support/Error.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Two JSON forms: the stored-record form (nlohmann::json: keys sorted, "/" written as
// "\/") and the insertion-ordered form (nlohmann::ordered_json). Integers stay exact; a
// double with an integral value is written without a fraction ("16000", not "16000.0").
namespace tov::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

enum class Slash { escaped, plain };

// Thrown for JSON text that does not parse and for values that do not decode.
class JsonError : public Error {
public:
  using Error::Error;
};

// Compact text of the stored-record form. Throws JsonError for a non-finite number.
[[nodiscard]] std::string recordText(const Json& value);
[[nodiscard]] QString recordQString(const Json& value);
// Compact text in insertion order; "/" escaped only where asked.
[[nodiscard]] std::string orderedText(const OrderedJson& value, Slash slash = Slash::plain);

// Parses UTF-8 text. Throws JsonError naming the offset of the first fault.
[[nodiscard]] Json parse(std::string_view text);
[[nodiscard]] Json parse(const QString& text);
[[nodiscard]] OrderedJson parseOrdered(std::string_view text);

// Reading fields of value types: a missing key or null gives an absent optional; a missing
// required key, or a value of the wrong type, throws JsonError naming the key.
template <class T>
[[nodiscard]] std::optional<T> optionalField(const Json& object, const char* key) {
  if (!object.is_object())
    throw JsonError(QStringLiteral("expected an object holding \"%1\"").arg(QLatin1String(key)));
  const auto found = object.find(key);
  if (found == object.end() || found->is_null())
    return std::nullopt;
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    // nlohmann would read true as 1.
    if (!found->is_number())
      throw JsonError(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
  }
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    // An integer field takes no fraction (1.5 fails rather than becoming 1), and a value
    // beyond the field's range fails rather than wrapping around.
    using Limits = std::numeric_limits<T>;
    const auto outOfRange = [&] {
      return JsonError(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    };
    if (found->is_number_float()) {
      const double d = found->template get<double>();
      // [-2^digits, 2^digits) for a signed type, [0, 2^digits) for an unsigned one, and no
      // further than a double holds every integer: an integer text too long for 64 bits
      // arrives here rounded (-9223372036854775809 as -2^63).
      const double end =
          std::ldexp(1.0, std::min(Limits::digits, std::numeric_limits<double>::digits));
      if (!(d >= (Limits::is_signed ? -end : 0.0) && d < end))
        throw outOfRange();
      if (d != std::trunc(d))
        throw JsonError(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key)));
      return static_cast<T>(d);
    }
    if (found->is_number_unsigned()) {
      const auto u = found->template get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(Limits::max()))
        throw outOfRange();
      return static_cast<T>(u);
    }
    const auto i = found->template get<std::int64_t>();
    if (i < 0 ? (!Limits::is_signed || i < static_cast<std::int64_t>(Limits::min()))
              : static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(Limits::max()))
      throw outOfRange();
    return static_cast<T>(i);
  }
  try {
    return found->template get<T>();
  } catch (const nlohmann::json::exception& e) {
    throw JsonError(QStringLiteral("\"%1\": %2").arg(QLatin1String(key), QString::fromUtf8(e.what())));
  }
}

template <class T>
[[nodiscard]] T requiredField(const Json& object, const char* key) {
  auto value = optionalField<T>(object, key);
  if (!value)
    throw JsonError(QStringLiteral("missing \"%1\"").arg(QLatin1String(key)));
  return std::move(*value);
}

// Writes `value` under `key` unless it is absent: absent optionals are left out, not null.
template <class J, class T>
void putOptional(J& object, const char* key, const std::optional<T>& value) {
  if (value)
    object[key] = *value;
}

} // namespace tov::json

// QString travels as a JSON string.
NLOHMANN_JSON_NAMESPACE_BEGIN
template <>
struct adl_serializer<QString> {
  static void to_json(json& j, const QString& s) { j = s.toStdString(); }
  static void to_json(ordered_json& j, const QString& s) { j = s.toStdString(); }
  template <class J>
  static void from_json(const J& j, QString& s) {
    s = QString::fromStdString(j.template get<std::string>());
  }
};
NLOHMANN_JSON_NAMESPACE_END
