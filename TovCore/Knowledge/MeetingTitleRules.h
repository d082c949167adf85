#pragma once

#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/Support/StoredText.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace tov {

// Where a meeting's current title came from; only a byDefault title is replaced by an
// automatic one.
enum class MeetingTitleSource {
  byDefault,  // the title a recorded meeting was created with
  manual,     // entered by the user
  imported,   // taken from an imported file's name
  generated,  // given by the language model
};

template <>
struct StoredCases<MeetingTitleSource> {
  static constexpr std::array cases{StoredCase{MeetingTitleSource::byDefault, u"default"},
                                    StoredCase{MeetingTitleSource::manual, u"manual"},
                                    StoredCase{MeetingTitleSource::imported, u"imported"},
                                    StoredCase{MeetingTitleSource::generated, u"generated"}};
};

// The pure decisions of automatic meeting titles: whether a meeting qualifies, the request
// and turning the model's reply into a title. Counts are user-perceived characters.
namespace MeetingTitleRules {

inline constexpr double minTranscriptSeconds = 60.0;
inline constexpr std::int64_t minNoteCharacters = 50;  // not counting whitespace
inline constexpr std::int64_t maxInputCharacters = 4000;
inline constexpr std::int64_t maxOutputTokens = 64;
inline constexpr std::int64_t maxChineseCharacters = 16;  // units, see truncateToUnits
inline constexpr std::int64_t maxEnglishWords = 8;
// Characters of a run without whitespace that count as one unit: a longer run counts one
// unit more for every further 32 (or part of them).
inline constexpr std::int64_t maxRunCharacters = 32;

// Whether a meeting gets an automatic title: at least 60 s of transcript (NaN is not) and
// a note of at least 50 characters that are not whitespace.
[[nodiscard]] bool shouldGenerate(double transcriptSeconds, QStringView note);

// The system message with the naming rules and a user message with the first 4000
// characters of the note. Chinese whatever the output language: the title follows the note.
[[nodiscard]] QList<LLMMessage> prompt(QStringView note);

// The title in a model's reply: its first non-empty line without quotes, brackets, a
// leading date or label and final punctuation, cut to 16 units when it holds Chinese and
// to 8 words (of at most `maxRunCharacters` each) otherwise. No title when nothing is left.
[[nodiscard]] std::optional<QString> clean(QStringView reply);

// Whether some scalar lies in U+4E00..U+9FFF (the extension blocks do not count).
[[nodiscard]] bool containsCJK(QStringView text);

// The title cut after `limit` units: each Chinese character is a unit, and so is each run
// of other characters without whitespace (a word, a number, a run of punctuation) up to
// `maxRunCharacters` long. Spaces and tabs at both ends of the result are removed.
[[nodiscard]] QString truncateToUnits(QStringView title, std::int64_t limit);

} // namespace MeetingTitleRules
} // namespace tov
