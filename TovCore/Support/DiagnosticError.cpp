/*
 * Reduces a failure to a domain and a number, and moves that pair to and from JSON. A caught
 * exception is classified by its dynamic type; a CodedError's domain text goes through the text
 * overload, which maps it to the enum. Both JSON writers share one template.
 */
#include "TovCore/Support/DiagnosticError.h"

#include <system_error>

namespace tov {

DiagnosticError DiagnosticError::from(QStringView domainText, std::int64_t code) {
  // Unknown text loses its wording but keeps its number: ("abc", 7) becomes {other, 7}.
  return {fromStored<Domain>(domainText).value_or(Domain::other), code};
}

DiagnosticError DiagnosticError::from(const std::exception& error) noexcept {
  try {
    // Tested first, so an exception that is both a CodedError and a std::system_error reports its
    // own domain.
    if (const auto* coded = dynamic_cast<const CodedError*>(&error))
      return from(coded->errorDomain(), coded->errorCode());
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
      const std::error_code& code = system->code();
      const bool isErrno =
          code.category() == std::generic_category() || code.category() == std::system_category();
      return {isErrno ? Domain::posix : Domain::other, code.value()};
    }
  } catch (...) {
    // A CodedError whose accessors throw is reported as unknown rather than lost.
  }
  return {Domain::other, 0};
}

namespace {

template <class J>
J errorObject(const DiagnosticError& error) {
  J j = J::object();
  j["domain"] = toStored(error.domain);
  j["code"] = error.code;
  return j;
}

} // namespace

void to_json(json::Json& j, const DiagnosticError& error) {
  j = errorObject<json::Json>(error);
}

void to_json(json::OrderedJson& j, const DiagnosticError& error) {
  j = errorObject<json::OrderedJson>(error);
}

void from_json(const json::Json& j, DiagnosticError& error) {
  error.domain = json::requiredField<DiagnosticError::Domain>(j, "domain");
  error.code = json::requiredField<std::int64_t>(j, "code");
}

} // namespace tov
