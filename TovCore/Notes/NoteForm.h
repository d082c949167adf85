#pragma once

#include "TovCore/Support/StoredText.h"

#include <QString>

namespace tov {

// The two forms of meeting notes: one consolidated document, or one section per part.
enum class NoteForm { synthesis, detailed };

// How much detail notes keep. The notes arithmetic uses the positions 0, 1 and 2.
enum class DetailLevel { concise, balanced, detailed };

template <>
struct StoredCases<NoteForm> {
  static constexpr std::array cases{StoredCase{NoteForm::synthesis, u"synthesis"},
                                    StoredCase{NoteForm::detailed, u"detailed"}};
};
template <>
struct StoredCases<DetailLevel> {
  static constexpr std::array cases{StoredCase{DetailLevel::concise, u"concise"},
                                    StoredCase{DetailLevel::balanced, u"balanced"},
                                    StoredCase{DetailLevel::detailed, u"detailed"}};
};

// Titles written into generated notes in the job's language. They are fixed texts, not
// looked up in the translation table: the interface has its own labels for these cases.
[[nodiscard]] QString chineseTitle(NoteForm form);
[[nodiscard]] QString englishTitle(NoteForm form);
[[nodiscard]] QString chineseTitle(DetailLevel detail);
[[nodiscard]] QString englishTitle(DetailLevel detail);

// 0 for concise, 1 for balanced, 2 for detailed.
[[nodiscard]] int levelNumber(DetailLevel detail);

} // namespace tov
