#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tov {

class AppDatabase;
struct VocabularyHint;

// The vocabulary hint of a meeting from its project's library: people and hotwords, at most
// VocabularyBuilder::limit entries. The one place the engine builds it; the runners and the
// transcription queue reach it through the engine's vocabulary closure.
//
// Any thread; each call is one or two short blocking reads. Never throws: a read that
// fails gives no hint (0 entries).
class LibraryVocabulary {
public:
  explicit LibraryVocabulary(std::shared_ptr<AppDatabase> database);

  // None when the meeting cannot be read, does not use its library, or the hint is empty.
  // A deleted meeting still gets its project's hint.
  [[nodiscard]] std::optional<VocabularyHint> hint(const QString& meetingID) const;
  // The number of entries the project's hint holds (0 to the limit).
  [[nodiscard]] std::int64_t entryCount(const QString& projectID) const;

private:
  [[nodiscard]] std::optional<VocabularyHint> projectHint(const QString& projectID) const;

  std::shared_ptr<AppDatabase> m_database;
};

} // namespace tov
