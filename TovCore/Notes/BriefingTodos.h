#pragma once

#include "TovCore/LLM/OutputLanguage.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringView>

namespace tov {

// Action items ("- [ ] …" task lines) in meeting notes: normalising the lines a model
// writes unevenly, collecting them, removing repeats and merging them into one section.
// Pure functions.
namespace BriefingTodos {

// A task line holding only an owner or due-date field; group 1 is the field.
[[nodiscard]] const QRegularExpression& fieldLinePattern();

// After its quote prefix (spaces, tabs, ">"), the line begins with a task box.
[[nodiscard]] bool isItemLine(QStringView line);

// A line with two or more task boxes as one line per item, each keeping the quote prefix;
// text before the first box becomes a line of its own. Other lines come back unchanged.
[[nodiscard]] QList<QString> splitCompoundLine(const QString& line);
[[nodiscard]] QString splitCompoundItems(const QString& text);

// A line that, after its quote prefix, wholly matches `pattern` is appended (group 1,
// trimmed, after one space) to the task line directly above it and dropped; without a task
// line above it stays.
[[nodiscard]] QString attachFieldLines(const QString& text, const QRegularExpression& pattern);

// The two normalisations the notes engine runs on a part, with Mermaid diagrams untouched.
[[nodiscard]] QString splitCompoundItemsOutsideDiagrams(const QString& text);
[[nodiscard]] QString attachFieldLinesOutsideDiagrams(const QString& text);

// The task lines of the notes, in order, without quote prefix and trimmed; items inside
// Mermaid diagrams are not collected.
[[nodiscard]] QList<QString> extractItems(const QString& text);

// The comparison form of an item: marker, task label, parenthetical asides and owner/due
// fields removed, lower-cased, only letters, marks and digits kept.
[[nodiscard]] QString itemKey(const QString& item);
[[nodiscard]] bool hasFieldLabel(const QString& item);
[[nodiscard]] QSet<QString> bigrams(const QString& key);
// Equal; or both at least 4 characters and one contains the other; or a Sørensen–Dice
// coefficient of their character bigrams of at least 0.75.
[[nodiscard]] bool isSimilar(const QString& a, const QString& b);

// Repeated and near-repeated items removed, order kept. A later repeat that names an owner
// or due date replaces an earlier one that names none, in the earlier one's place. Items
// with an empty key are dropped.
[[nodiscard]] QList<QString> dedupe(const QList<QString>& items);

// The index of the first heading at or after `start` outside Mermaid diagrams, or the number
// of lines.
[[nodiscard]] qsizetype sectionEnd(const QList<QString>& lines, qsizetype start);

// The notes with the items merged into their last action-item section (or into a new one
// at the end, headed "## 待办与未决问题" or "## Action Items & Open Questions"). Items
// already present elsewhere in the notes are not repeated.
[[nodiscard]] QString mergeIntoSection(const QList<QString>& items, const QString& notes,
                                       ResolvedOutputLanguage language);

// The section heading for the language.
[[nodiscard]] QString sectionHeading(ResolvedOutputLanguage language);

// The names in an owner text: quote marks removed, split at "/", "／", "、" and "或".
[[nodiscard]] QList<QString> ownerNames(const QString& owner);

// True when the source mentions none of the owner's names (or the owner has none). Names
// with Han characters are matched exactly, others without regard to case.
[[nodiscard]] bool isOwnerUngrounded(const QString& owner, const QString& source);

// Generic owners: one role (a team, a group, the presenter, everyone, ...) or several joined
// by "/", "／", "、" or "或", optionally in angle brackets. Regular-expression source text
// without capturing groups, for BriefingCleanup::PlaceholderFields.
[[nodiscard]] QString genericOwnerPattern();

// Specific owners named in the notes that the transcript never mentions, in order found;
// generic owners ("相关团队", "大家", "the design team") are not listed.
[[nodiscard]] QList<QString> ungroundedOwners(const QString& notes, const QString& transcript);

} // namespace BriefingTodos

} // namespace tov
