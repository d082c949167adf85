/*
 * Tracks edits to a card by comparing the draft, with its tags split from the tag text, against
 * the baseline.
 */
#include "ColloquayMac/Model/CardEditorState.h"

#include "ColloquayMac/Model/AliasText.h"
#include "TovCore/Support/Text.h"

namespace tov {

CardEditorState::CardEditorState(const LearningCardRecord& card)
    : draft(card), baseline(card), tagText(joinAliases(card.tags)) {}

LearningCardRecord CardEditorState::editedCard() const {
  LearningCardRecord edited = draft;
  edited.tags = splitAliases(tagText);
  return edited;
}

// Trims a copy, so the draft keeps what was typed until markSaved replaces it.
std::optional<LearningCardRecord> CardEditorState::recordToSave() const {
  LearningCardRecord record = editedCard();
  record.title = text::trimmed(record.title);
  if (record.title.isEmpty())
    return std::nullopt;
  if (record.type != LearningCardType::opinion)
    record.holder.clear();
  return record;
}

// All three fields move together; a stale tag text or baseline would make hasChanges report edits.
void CardEditorState::markSaved(const LearningCardRecord& stored) {
  draft = stored;
  baseline = stored;
  tagText = joinAliases(stored.tags);
}

void CardEditorState::follow(const LearningCardRecord& newer) {
  if (hasChanges())
    return;
  markSaved(newer);
}

} // namespace tov
