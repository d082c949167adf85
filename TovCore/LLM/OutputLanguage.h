#pragma once

#include "TovCore/Support/StoredText.h"

#include <QString>
#include <QStringView>

namespace tov {

// The user's choice of language for notes and outlines; `automatic` is stored as "auto".
enum class OutputLanguage { automatic, zhHans, english };

// The language one run is fixed to.
enum class ResolvedOutputLanguage { zhHans, english };

template <>
struct StoredCases<OutputLanguage> {
  static constexpr std::array cases{StoredCase{OutputLanguage::automatic, u"auto"},
                                    StoredCase{OutputLanguage::zhHans, u"zhHans"},
                                    StoredCase{OutputLanguage::english, u"english"}};
};
template <>
struct StoredCases<ResolvedOutputLanguage> {
  static constexpr std::array cases{StoredCase{ResolvedOutputLanguage::zhHans, u"zhHans"},
                                    StoredCase{ResolvedOutputLanguage::english, u"english"}};
};

// Reads the language of a meeting off its transcript. Pure functions, no state.
namespace TranscriptLanguageDetector {

// The fixed language for zhHans and english (the transcript is not read); detect() of the
// transcript for automatic.
[[nodiscard]] ResolvedOutputLanguage resolve(OutputLanguage language, QStringView transcript);

// english when Han characters are fewer than half the English words, or fewer than the
// other letters; zhHans otherwise, and for a text without any letter. Segment headers and
// italic gap markers of the notes and outline sources do not count.
[[nodiscard]] ResolvedOutputLanguage detect(QStringView text);

// The text without blank lines and structural marker lines ("===SEG …===", "【段落 …】",
// "[Segment …]", "_[…]_"); kept lines are unchanged, joined by "\n". CRLF counts as LF; a
// lone CR does not split lines.
[[nodiscard]] QString stripMarkerLines(QStringView text);

} // namespace TranscriptLanguageDetector

} // namespace tov
