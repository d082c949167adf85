#pragma once

#include "TovCore/Notes/NoteForm.h"
#include "TovCore/LLM/OutputLanguage.h"

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <functional>

namespace tov {

// Removes the debris language models leave in Markdown notes (commented-out paragraphs,
// wrapping and stray code fences, owner and due-date fields holding placeholders, empty
// items) and fixes the summary callout a note opens with. Pure functions; the rules cover
// Chinese and English wording together.
namespace BriefingCleanup {

// The owner and due-date fields whose value matches one placeholder pattern, compiled once.
// A field is a label ("负责人", "截止日期", "Owner", "Due Date", ...), a colon and the value;
// the value must end the field: at the end of the line, before a separator or closing
// bracket, or before the next field. So "Due: Pending review by Friday" holds no placeholder.
class PlaceholderFields {
public:
  // `placeholderPattern` is regular-expression source text; it must not hold capturing groups.
  explicit PlaceholderFields(const QString& placeholderPattern);

  // False when the pattern does not compile; such a rule changes no text.
  [[nodiscard]] bool isValid() const { return m_field.isValid(); }
  // Group 1 is the field's value.
  [[nodiscard]] const QRegularExpression& fieldPattern() const { return m_field; }

private:
  QRegularExpression m_field;
};

// Placeholder words (to be decided, unknown, none, ...) and dates with masked digits.
[[nodiscard]] const PlaceholderFields& builtInPlaceholders();

// Answers whether the field with this value is to be removed.
using FieldDecision = std::function<bool(const QString& value)>;

// Every field the decision marks is removed with the separator before it. A bracketed remark
// left empty goes with its brackets; a line left with nothing but a quote sign, list marker,
// task box or item label goes entirely. Lines without such a field stay as they are.
[[nodiscard]] QString dropPlaceholderFields(const QString& text, const PlaceholderFields& fields,
                                            const FieldDecision& decision);
// The same for a pattern compiled on this call.
[[nodiscard]] QString dropPlaceholderFields(const QString& text, const QString& placeholderPattern,
                                            const FieldDecision& decision);

// The clean-up every parsed reply goes through: commented notes made visible, the outer
// Markdown fence removed, Mermaid fences repaired, then outside diagrams the fence lines of
// other code blocks, backticks around Chinese inline code, placeholder fields and empty item
// lines removed; at most one blank line in a row; trimmed.
[[nodiscard]] QString clean(QStringView text);

// "会议梗概" / "Executive Summary" for the synthesis form, "摘要" / "Summary" for the detailed.
[[nodiscard]] QString abstractTitle(NoteForm form, ResolvedOutputLanguage language);

// Makes a note whose opening is a summary (a malformed abstract callout, a summary heading or
// a bare quote) open with "> [!abstract] " and `title`, its paragraphs quoted into the
// callout up to the next heading or callout. Other openings are left alone.
[[nodiscard]] QString fixAbstract(const QString& text, const QString& title);

} // namespace BriefingCleanup

} // namespace tov
