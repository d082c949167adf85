#pragma once

#include "TovCore/Notes/NoteForm.h"
#include "TovCore/LLM/OutputLanguage.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

// The callouts placed above a finished note. Pure functions.
namespace BriefingHeader {

// An info line naming form, detail level, template (when given, even an empty name), model
// and `generatedAt` (formatted by the caller); then, separated by blank lines, a warning when
// transcription chunks failed and one when some part came out under-detailed.
[[nodiscard]] QString make(NoteForm form, DetailLevel detail, const QString& modelName,
                           const QString& generatedAt, std::int64_t missingChunkCount,
                           bool hasUnderDetailed, const std::optional<QString>& templateName,
                           ResolvedOutputLanguage language);

// The header, a blank line and the content.
[[nodiscard]] QString compose(const QString& header, const QString& content);

} // namespace BriefingHeader

} // namespace tov
