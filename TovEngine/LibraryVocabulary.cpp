/*
 * Builds vocabulary hints from the store. Both public calls end in projectHint, which reads a
 * project's source and builds the hint within the builder's limit; hint first reads the meeting to
 * learn its project and whether it uses the library. Exceptions are caught at each read and
 * logged, so callers see only an absent result.
 */
#include "TovEngine/LibraryVocabulary.h"

#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovEngine/EngineLog.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"

namespace tov {

LibraryVocabulary::LibraryVocabulary(std::shared_ptr<AppDatabase> database)
    : m_database(std::move(database)) {}

std::optional<VocabularyHint> LibraryVocabulary::hint(const QString& meetingID) const {
  std::optional<MeetingRecord> meeting;
  try {
    meeting = m_database->fetchMeeting(meetingID);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "vocabulary: cannot read meeting" << meetingID << ":" << error.what();
    return std::nullopt;
  }
  if (!meeting || !meeting->useLibrary)
    return std::nullopt;
  std::optional<VocabularyHint> built = projectHint(meeting->projectID);
  // An empty hint turns into none, so callers have a single case to test.
  if (!built || built->isEmpty())
    return std::nullopt;
  return built;
}

std::int64_t LibraryVocabulary::entryCount(const QString& projectID) const {
  const std::optional<VocabularyHint> built = projectHint(projectID);
  // A failed read and an empty library both count 0, so 0 does not prove that the library is
  // empty.
  return built ? static_cast<std::int64_t>(built->count()) : 0;
}

std::optional<VocabularyHint> LibraryVocabulary::projectHint(const QString& projectID) const {
  try {
    return VocabularyBuilder::build(m_database->fetchVocabularySource(projectID),
                                    VocabularyBuilder::limit);
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "vocabulary: cannot read the library of project" << projectID << ":"
                         << error.what();
    return std::nullopt;
  }
}

} // namespace tov
