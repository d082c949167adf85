#pragma once

#include "ColloquayMac/Shell/LabeledField.h"

#include <optional>

class QLineEdit;
class QTextEdit;

namespace tov {

// The text-field form of LabeledField: the content is a text field whose accessible name
// is the row's title, with `prompt` as its placeholder (none: no placeholder). Horizontal:
// one line; vertical: a field that grows downwards with its text.
class LabeledTextField : public LabeledField {
  Q_OBJECT
public:
  enum class Axis { horizontal, vertical };

  LabeledTextField(const QString& title, const std::optional<QString>& prompt, Axis axis,
                   QWidget* parent = nullptr);
  ~LabeledTextField() override;

  [[nodiscard]] QString text() const;
  // Replaces the text without emitting textEdited.
  void setText(const QString& text);
  [[nodiscard]] Axis axis() const { return m_axis; }
  [[nodiscard]] QString placeholderText() const;

Q_SIGNALS:
  // The user changed the text.
  void textEdited(const QString& text);

private:
  const Axis m_axis;
  QLineEdit* m_line = nullptr;
  QTextEdit* m_multiline = nullptr;
  bool m_settingText = false;
};

} // namespace tov
