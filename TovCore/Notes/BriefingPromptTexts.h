#pragma once

// Fixed pieces of the notes prompts that only BriefingPrompts.cpp assembles. Internal to
// TovCore.

#include "TovCore/Notes/NoteForm.h"
#include "TovCore/LLM/OutputLanguage.h"

#include <QString>

namespace tov::BriefingPromptTexts {

[[nodiscard]] bool isEnglish(ResolvedOutputLanguage language);

// The heading put before a user's append-mode addition, ending with a line feed.
[[nodiscard]] QString userAdditionHeading(ResolvedOutputLanguage language);
// "\n\n" and the lock, or empty when the language needs none.
[[nodiscard]] QString languageLock(OutputLanguage outputLanguage,
                                   ResolvedOutputLanguage language);
// "\n\n---\n\n" and the closing note on the transcript.
[[nodiscard]] QString transcriptTrailer(ResolvedOutputLanguage language);
// The depth line of concise and detailed; empty for balanced.
[[nodiscard]] QString depthLine(DetailLevel detail, ResolvedOutputLanguage language);

} // namespace tov::BriefingPromptTexts
