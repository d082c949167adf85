#pragma once

#include "TovEngine/SyncRequest.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace tov {

class AppDatabase;
struct CorrectionRuleRecord;
struct PersonRecord;
struct ReplacementUndo;

// Carries a person's rename or accepted corrections into stored meetings and the project's
// library: builds the request, previews it meeting by meeting, counts the library values it
// would change, applies it and takes it back.
//
// No state of its own. The store operations block the calling thread on the database and
// throw its errors unchanged (all or nothing); previewsInBackground() does the reading and
// planning on a worker thread instead. The request builders cannot fail.
class ReplacementService {
public:
  explicit ReplacementService(std::shared_ptr<AppDatabase> database);

  // The meetings of the request that `rules` would change, in the request's order. No
  // rules: empty, without reading. Meetings missing or deleted, and meetings with no hit,
  // are left out.
  [[nodiscard]] QList<MeetingSyncPreview> previews(const SyncRequest& request,
                                                   const QList<ReplacementRule>& rules) const;
  // The same on a worker thread, resuming on the caller's thread (which must run a Qt event
  // loop); rethrows the store's error there.
  [[nodiscard]] QCoro::Task<QList<MeetingSyncPreview>> previewsInBackground(
      SyncRequest request, QList<ReplacementRule> rules) const;
  // Replacements the rules would make in the request's library project; 0 without rules or
  // project.
  [[nodiscard]] std::int64_t libraryHitCount(const SyncRequest& request,
                                             const QList<ReplacementRule>& rules) const;
  // Whether the preview sheet is worth opening: the request offers options and names
  // meetings, or its switched-on options would change its library project.
  [[nodiscard]] bool worthPreviewing(const SyncRequest& request) const;
  // Rewrites the meetings of `previews` (planned again against their texts as they are
  // now) and, with rules and a library project, the library. Nothing is written when it
  // throws.
  ReplacementUndo apply(const SyncRequest& request, const QList<ReplacementRule>& rules,
                        const QList<MeetingSyncPreview>& previews, const QDateTime& now) const;
  void undo(const ReplacementUndo& undo, const QDateTime& now) const;

  // A rename of `person` (its new name) from `formerNames`: one option per former name
  // (on) and per alias (off) that normalises to a key not yet taken; the other people's
  // names and aliases that contain a variant are protected.
  [[nodiscard]] static SyncRequest personRenameRequest(const PersonRecord& person,
                                                       const QStringList& formerNames,
                                                       const QList<PersonRecord>& people,
                                                       const QStringList& meetingIDs);
  // One switched-on option per rule, whatever its enabled flag.
  [[nodiscard]] static SyncRequest correctionRequest(const QList<CorrectionRuleRecord>& rules,
                                                     const QStringList& meetingIDs);

private:
  std::shared_ptr<AppDatabase> m_database;
};

} // namespace tov
