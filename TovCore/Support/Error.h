#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tov {

// Base of every component's exception: description() is the text a user may be shown.
// Each component derives its own type, carrying its own error case beside the text.
class Error : public std::exception {
public:
  explicit Error(QString description)
      : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

  [[nodiscard]] const QString& description() const noexcept { return m_description; }
  [[nodiscard]] const char* what() const noexcept override { return m_what.constData(); }

private:
  QString m_description;
  QByteArray m_what;
};

// A component's error that is one case of a small enumeration and nothing more: callers
// react to errorCase() and word the failure themselves; description() is the generic text
// a failure prefix is followed by. The enumeration supplies it through an overload
// `QString describe(Case)` found next to it. Two errors are equal when their cases are.
template <class CaseEnum>
class CaseError : public Error {
public:
  using Case = CaseEnum;

  explicit CaseError(Case value) : Error(describe(value)), m_case(value) {}

  [[nodiscard]] Case errorCase() const noexcept { return m_case; }

  friend bool operator==(const CaseError& a, const CaseError& b) {
    return a.m_case == b.m_case;
  }

private:
  Case m_case;
};

} // namespace tov
