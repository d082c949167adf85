/*
 * Writes JSON values as compact text by a recursive walk, and parses text back with the parser's
 * exceptions turned into JsonError. append() branches on the value's type, leaving strings and
 * object keys to appendEscaped() and doubles to appendDouble(). The walk and the parser are
 * templates, so the sorted and the insertion-ordered forms share them, and the public functions
 * pick the form and the slash style.
 */
#include "TovCore/Support/Json.h"

#include <charconv>
#include <cmath>

namespace tov::json {

namespace {

void appendEscaped(std::string& out, const std::string& text, Slash slash) {
  out.push_back('"');
  // Unsigned, so the bytes of a multi-byte UTF-8 character (0x80 and up) are copied unchanged; as
  // negative signed values they would pass the test for control characters below.
  for (const unsigned char c : text) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '/': out += slash == Slash::escaped ? "\\/" : "/"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20) {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
      } else {
        out.push_back(static_cast<char>(c));
      }
    }
  }
  out.push_back('"');
}

void appendDouble(std::string& out, double value) {
  // JSON has no form for NaN or infinity, and the integer cast below needs a finite value.
  if (!std::isfinite(value))
    throw JsonError(QStringLiteral("a number is not finite: %1").arg(value));
  // Integral values within the exactly representable range print as integers.
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    // Below 2^53 in magnitude the cast is exact: 16000.0 prints as 16000, and -0.0 as 0.
    out += std::to_string(static_cast<long long>(value));
    return;
  }
  char buffer[64];
  // Without a format, to_chars gives the shortest text that reads back as the same double, such as
  // 0.1. That is at most 24 characters, so the buffer is large enough.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

template <class J>
void append(std::string& out, const J& value, Slash slash) {
  switch (value.type()) {
  case nlohmann::detail::value_t::null:
  case nlohmann::detail::value_t::discarded:
    out += "null";
    return;
  case nlohmann::detail::value_t::boolean:
    out += value.template get<bool>() ? "true" : "false";
    return;
  case nlohmann::detail::value_t::number_integer:
    out += std::to_string(value.template get<std::int64_t>());
    return;
  // Kept apart from the signed case so that values above the int64 maximum, such as
  // 18446744073709551615, keep their digits.
  case nlohmann::detail::value_t::number_unsigned:
    out += std::to_string(value.template get<std::uint64_t>());
    return;
  case nlohmann::detail::value_t::number_float:
    appendDouble(out, value.template get<double>());
    return;
  case nlohmann::detail::value_t::string:
    appendEscaped(out, value.template get_ref<const std::string&>(), slash);
    return;
  case nlohmann::detail::value_t::binary:
    throw JsonError(QStringLiteral("binary values have no JSON text"));
  case nlohmann::detail::value_t::array: {
    out.push_back('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first)
        out.push_back(',');
      first = false;
      append(out, element, slash);
    }
    out.push_back(']');
    return;
  }
  case nlohmann::detail::value_t::object: {
    out.push_back('{');
    bool first = true;
    // Iterators are needed for the keys, since a range-for over a JSON object yields only the
    // values.
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first)
        out.push_back(',');
      first = false;
      appendEscaped(out, it.key(), slash);
      out.push_back(':');
      append(out, it.value(), slash);
    }
    out.push_back('}');
    return;
  }
  }
}

template <class J>
J parseAs(std::string_view text) {
  try {
    return J::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // parse_error derives from json::exception, so its handler has to come first for the byte
    // offset to be reported.
    throw JsonError(QStringLiteral("JSON does not parse at byte %1: %2")
                        .arg(e.byte)
                        .arg(QString::fromUtf8(e.what())));
  } catch (const nlohmann::json::exception& e) {
    // A number beyond a double's range ("1e999") is no parse_error but out_of_range.
    throw JsonError(QStringLiteral("JSON does not parse: %1").arg(QString::fromUtf8(e.what())));
  }
}

} // namespace

std::string recordText(const Json& value) {
  std::string out;
  append(out, value, Slash::escaped);
  return out;
}

QString recordQString(const Json& value) {
  return QString::fromStdString(recordText(value));
}

std::string orderedText(const OrderedJson& value, Slash slash) {
  std::string out;
  append(out, value, slash);
  return out;
}

Json parse(std::string_view text) {
  return parseAs<Json>(text);
}

Json parse(const QString& text) {
  // The view below borrows these bytes, so they must live until the parse returns.
  const QByteArray utf8 = text.toUtf8();
  return parseAs<Json>(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

OrderedJson parseOrdered(std::string_view text) {
  return parseAs<OrderedJson>(text);
}

} // namespace tov::json
