#pragma once

#include "TovCore/LLM/OutputLanguage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// A project's people and hotwords as a bounded, de-duplicated vocabulary, handed to
// speech-to-text as a prompt line and to language models as a reference block.
namespace tov {

struct VocabularyPerson {
  QString name;
  QStringList aliases;
  QString role;          // empty when not recorded
  QString organization;  // empty when not recorded
  QDateTime updatedAt;

  friend bool operator==(const VocabularyPerson&, const VocabularyPerson&) = default;
};

struct VocabularyTerm {
  QString term;
  bool isGlobal = false;  // shared by all projects rather than the project's own
  QDateTime updatedAt;

  friend bool operator==(const VocabularyTerm&, const VocabularyTerm&) = default;
};

// What the store reads for one project.
struct VocabularySource {
  QList<VocabularyPerson> people;
  QList<VocabularyTerm> terms;

  friend bool operator==(const VocabularySource&, const VocabularySource&) = default;
};

struct VocabularyHint {
  QStringList entries;             // every name, alias and term taken, trimmed, in order
  QList<VocabularyPerson> people;  // trimmed names with only the aliases taken
  QStringList terms;

  [[nodiscard]] qsizetype count() const { return entries.size(); }
  [[nodiscard]] bool isEmpty() const { return entries.isEmpty(); }

  // "本场会议可能出现的人名和专有名词：" and the entries joined by "、"; empty for no entries.
  [[nodiscard]] QString transcriptionText() const;
  // The people and terms lines of the reference block, without its header; empty when the
  // hint has neither.
  [[nodiscard]] QString llmReference(
      ResolvedOutputLanguage language = ResolvedOutputLanguage::zhHans) const;

  friend bool operator==(const VocabularyHint&, const VocabularyHint&) = default;
};

} // namespace tov

namespace tov::VocabularyBuilder {

// The number of entries every caller asks for.
inline constexpr std::int64_t limit = 100;

// People first, most recently updated first, each with all of its new aliases or none of
// them; then the project's terms and the global terms, each newest first. A name, alias
// or term whose key is empty or already taken is left out. Never fails; a limit of 0 or
// less gives the empty hint.
[[nodiscard]] VocabularyHint build(const VocabularySource& source, std::int64_t limit);

} // namespace tov::VocabularyBuilder
