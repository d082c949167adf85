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

} // namespace tov
