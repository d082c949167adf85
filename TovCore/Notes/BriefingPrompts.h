#pragma once

#include "TovCore/Notes/LengthTier.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

struct FidelityAssessment;

// The texts the notes send to the language model: the writing rules (mode guidance), the
// part and expansion prompts and the consolidation prompt, each in an english and a zhHans
// version. Pure functions; the fixed texts live in BriefingPromptTexts.cpp.
namespace BriefingPrompts {

// The longest mode guidance, in characters.
inline constexpr std::int64_t modeGuidanceLimit = 12000;

// The sequence the template header ends with; a replace-mode customization replaces it.
[[nodiscard]] QString placeholderSequence();

// Fixed template texts. The header ends with placeholderSequence() and holds no other
// placeholder.
[[nodiscard]] QString templateHeader(ResolvedOutputLanguage language);
[[nodiscard]] QString structureInstruction(ResolvedOutputLanguage language);
[[nodiscard]] QString modeBody(NoteForm form, ResolvedOutputLanguage language);
[[nodiscard]] QString sharedDiscipline(ResolvedOutputLanguage language);
[[nodiscard]] QString diagramRules(ResolvedOutputLanguage language);

// The length and coverage rules for a form and a meeting's length.
[[nodiscard]] QString lengthStrategy(NoteForm form, LengthTier tier,
                                     ResolvedOutputLanguage language);

// The template a user starts editing from: structure instruction, synthesis body and shared
// discipline. Replacing the placeholders with it unchanged gives the built-in guidance.
[[nodiscard]] QString defaultEditableText(ResolvedOutputLanguage language);

// The writing rules of one notes job, at most modeGuidanceLimit characters. When the user's
// text makes it longer, that text is shortened so the language lock and the closing
// transcript note are never lost; only without enough user text is the rest cut before them.
[[nodiscard]] QString modeGuidance(NoteForm form, DetailLevel detail, LengthTier tier,
                                   const std::optional<PromptCustomization>& prompt,
                                   OutputLanguage outputLanguage,
                                   ResolvedOutputLanguage resolvedLanguage);

// The one line on how much to keep, per use and detail level.
[[nodiscard]] QString englishDetailGuidance(DetailLevel detail);
[[nodiscard]] QString chineseContractGuidance(NoteForm form, DetailLevel detail);
[[nodiscard]] QString chineseEvidenceGuidance(DetailLevel detail);

// A part's size and coverage duties. segmentCount below 1 reads as 1.
[[nodiscard]] QString fidelityContract(const FidelityAssessment& assessment, NoteForm form,
                                       DetailLevel detail, std::int64_t segmentCount,
                                       ResolvedOutputLanguage language);

[[nodiscard]] QString partSystemPrompt(NoteForm form, std::int64_t partTotal,
                                       ResolvedOutputLanguage language);

// `partIndex` counts from 1; `timeRange` and `partIndex` are written as given.
[[nodiscard]] QString partPrompt(const QString& joinedChunk, std::int64_t partIndex,
                                 std::int64_t partTotal, const QString& timeRange,
                                 const QString& topicMap, const QString& modeGuidance,
                                 const QString& fidelityContract, NoteForm form,
                                 DetailLevel detail, ResolvedOutputLanguage language);

// The first 24 anchors under their heading; empty for no anchors.
[[nodiscard]] QString groundingContract(const QList<QString>& missingAnchors,
                                        ResolvedOutputLanguage language);

[[nodiscard]] QString expansionSystemPrompt(ResolvedOutputLanguage language);
[[nodiscard]] QString expansionPrompt(const QString& joinedChunk, const QString& currentBody,
                                      const QString& timeRange, const QString& fidelityContract,
                                      const QString& groundingContract,
                                      ResolvedOutputLanguage language);

// One finished part handed to the consolidation call.
struct ConsolidationMaterial {
  std::int64_t index = 0;  // the part's index from 0
  QString timeRange;
  QString summary;
  QString body;

  friend bool operator==(const ConsolidationMaterial&, const ConsolidationMaterial&) = default;
};

[[nodiscard]] QString consolidationSystemPrompt(ResolvedOutputLanguage language);
[[nodiscard]] QString materialBlock(const ConsolidationMaterial& material,
                                    ResolvedOutputLanguage language);
// `duration` is a display text chosen by the caller; empty reads as unknown.
[[nodiscard]] QString consolidationPrompt(const QString& topicMap,
                                          const QList<ConsolidationMaterial>& parts,
                                          const QString& modeGuidance, DetailLevel detail,
                                          const QString& duration, std::int64_t transcriptChars,
                                          ResolvedOutputLanguage language);

} // namespace BriefingPrompts

} // namespace tov
