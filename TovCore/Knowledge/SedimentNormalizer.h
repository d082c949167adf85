#pragma once

#include "TovCore/Support/Json.h"
#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovCore/Knowledge/SedimentExtraction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <optional>

// Reads the JSON object of a knowledge reply into clean candidates. Lenient throughout:
// unknown keys are ignored, values of the wrong JSON type read as empty, over-long texts
// and lists are cut. Nothing here throws. A `value` argument of nullptr is an absent key.
namespace tov::SedimentNormalizer {

// The most candidates one reply gives per group, and per hotword category.
inline constexpr qsizetype maxPerGroup = 8;

// Texts meaning that nothing is known, compared with a field's lower-cased form.
inline constexpr std::array<std::u16string_view, 13> placeholders{
    u"未指定", u"未提及", u"未明确", u"未知", u"无", u"暂无", u"没有",
    u"待定",   u"tbd",    u"n/a",    u"null", u"none", u"-"};

[[nodiscard]] SedimentExtraction normalize(const json::Json& object);

// The object elements of the array under the first of `keys` that holds an array.
[[nodiscard]] QList<json::Json> objects(const json::Json& object,
                                        std::initializer_list<const char*> keys);

// A string, or a number's decimal text (true and false read 1 and 0), with white-space runs
// made one space, trimmed of spaces and tabs and cut to `limit` characters.
[[nodiscard]] QString text(const json::Json* value, qsizetype limit);
// An array's elements, or a string's pieces between line feeds, semicolons and commas,
// each read by text(); empty texts and case-insensitive repeats are dropped.
[[nodiscard]] QStringList list(const json::Json* value, qsizetype limit);
// Checkable steps: bullets and check boxes removed, repeats dropped, at most 12.
[[nodiscard]] QStringList subtasks(const json::Json* value);

[[nodiscard]] std::optional<PersonCandidate> person(const json::Json& entry);
[[nodiscard]] std::optional<TodoCandidate> todo(const json::Json& entry);
[[nodiscard]] std::optional<CardCandidate> card(const json::Json& entry);

// "wrong => right" (also "->" and "→"); nothing unless both sides are non-empty and differ.
[[nodiscard]] std::optional<CorrectionCandidate> parseCorrection(QStringView line);
// Correction lines, then {"from"/"wrong", "to"/"right"} objects of an array.
[[nodiscard]] QList<CorrectionCandidate> corrections(const json::Json* value);

} // namespace tov::SedimentNormalizer
