#include "TovStore/Database/AppDatabase.h"

#include "TovCore/Support/SedimentKey.h"
#include "TovCore/Knowledge/SedimentMatcher.h"
#include "TovCore/Knowledge/VocabularyHint.h"
#include "TovStore/Database/StoreInternal.h"
#include "TovStore/Records/LibraryRows.h"
#include "TovStore/Values/ProjectLibrary.h"
#include "TovStore/Records/RecordOperations.h"

namespace tov {

namespace {

// Counts per project of one table, from "SELECT projectID, COUNT(*) ... GROUP BY projectID".
QHash<QString, int> countsByProject(Transaction& transaction, const QString& sql) {
  QHash<QString, int> counts;
  Statement rows = transaction.query(sql);
  // Rows with a null projectID form a group of their own, which belongs to no project and is
  // skipped. updateHotword() and updateCorrectionRule() clear the project of a global row, so such
  // rows land in that group.
  while (rows.step())
    if (!rows.isNull(0))
      counts.insert(rows.text(0), static_cast<int>(rows.int64(1)));
  return counts;
}

// The five counts of every live project. One grouped query per table rather than five
// per project: the stream re-reads after every library commit.
QHash<QString, LibraryCounts> readLibraryCounts(Transaction& transaction) {
  const QHash<QString, int> people = countsByProject(
      transaction, QStringLiteral("SELECT projectID, COUNT(*) FROM person WHERE deletedAt IS NULL "
                                  "GROUP BY projectID"));
  const QHash<QString, int> openTodos = countsByProject(
      transaction, QStringLiteral("SELECT projectID, COUNT(*) FROM todo WHERE deletedAt IS NULL "
                                  "AND status = 'open' GROUP BY projectID"));
  const QHash<QString, int> cards = countsByProject(
      transaction, QStringLiteral("SELECT projectID, COUNT(*) FROM learningCard WHERE deletedAt "
                                  "IS NULL GROUP BY projectID"));
  const QHash<QString, int> hotwords = countsByProject(
      transaction, QStringLiteral("SELECT projectID, COUNT(*) FROM hotword WHERE deletedAt IS "
                                  "NULL GROUP BY projectID"));
  const QHash<QString, int> rules = countsByProject(
      transaction, QStringLiteral("SELECT projectID, COUNT(*) FROM correctionRule WHERE deletedAt "
                                  "IS NULL GROUP BY projectID"));

  // The live projects decide which ids appear: groups left over from a deleted project are
  // ignored, and a project with no rows at all still gets an entry, since value() gives 0 for an
  // id the hash lacks.
  QHash<QString, LibraryCounts> counts;
  Statement projects =
      transaction.query(QStringLiteral("SELECT id FROM project WHERE deletedAt IS NULL"));
  while (projects.step()) {
    const QString id = projects.text(0);
    // Vocabulary is one sum: 3 hotwords and 2 rules of the project give 5. Disabled rules count
    // too; global rows without a project do not, so the lists of loadProjectLibrary() can be
    // longer than this number.
    counts.insert(id, LibraryCounts{.people = people.value(id),
                                    .openTodos = openTodos.value(id),
                                    .cards = cards.value(id),
                                    .vocabulary = hotwords.value(id) + rules.value(id)});
  }
  return counts;
}

} // namespace

// fetchProjectLibrary() now, and again after each commit to a library table.
ChangeStream<ProjectLibrary> AppDatabase::observeProjectLibrary(const QString& projectID) const {
  // projectID is captured by copy because the stream runs this again after later commits, when the
  // caller's string may no longer exist.
  return observe([projectID](Transaction& transaction) {
    return store::loadProjectLibrary(transaction, projectID);
  });
}

ProjectLibrary AppDatabase::fetchProjectLibrary(const QString& projectID) const {
  return read(
      [&](Transaction& transaction) { return store::loadProjectLibrary(transaction, projectID); });
}

// The enabled rules of the meeting's project, then the enabled global ones, each in the
// order they were made; empty when no meeting has the id. Whether the meeting uses its
// library is the caller's question.
QList<CorrectionRuleRecord>
AppDatabase::fetchEnabledCorrectionRules(const QString& meetingID) const {
  return read([&](Transaction& transaction) {
    const std::optional<QString> projectID = library::meetingProjectID(transaction, meetingID);
    // Returning here leaves out the global rules as well, which the loader would otherwise find
    // for any project id.
    if (!projectID)
      return QList<CorrectionRuleRecord>();
    QList<CorrectionRuleRecord> rules = store::loadLibraryRules(transaction, *projectID);
    // Filtered here rather than in the loader's SQL, since the project library and the key index
    // need the disabled rules too. removeIf keeps the order of the rest.
    rules.removeIf([](const CorrectionRuleRecord& rule) { return !rule.enabled; });
    return rules;
  });
}

// The project's live people and its and the global live hotwords (people-category
// hotwords left out), for vocabulary hints.
VocabularySource AppDatabase::fetchVocabularySource(const QString& projectID) const {
  return read([&](Transaction& transaction) {
    VocabularySource source;
    for (const PersonRecord& person : store::loadProjectPeople(transaction, projectID))
      source.people.append({.name = person.name,
                            .aliases = person.aliases,
                            .role = person.role,
                            .organization = person.organization,
                            .updatedAt = person.updatedAt});
    for (const HotwordRecord& hotword : store::loadLibraryHotwords(transaction, projectID))
      if (hotword.category != HotwordCategory::people)
        source.terms.append(
            {.term = hotword.term, .isGlobal = hotword.isGlobal, .updatedAt = hotword.updatedAt});
    return source;
  });
}

// Project id -> counts, for every live project; again after each commit that changes a
// project or a library table.
ChangeStream<QHash<QString, LibraryCounts>> AppDatabase::observeLibraryCounts() const {
  return observe(readLibraryCounts);
}

SedimentLibraryIndex AppDatabase::fetchLibraryIndex(const QString& projectID) const {
  return read(
      [&](Transaction& transaction) { return store::loadLibraryIndex(transaction, projectID); });
}

ProjectLibrary store::loadProjectLibrary(Transaction& transaction, const QString& projectID) {
  ProjectLibrary library;
  library.people = store::loadProjectPeople(transaction, projectID);
  // Mentions in deleted meetings count too: the person was there.
  Statement mentions = transaction.query(
      QStringLiteral("SELECT personID, COUNT(*) AS n FROM personMention WHERE personID IN "
                     "(SELECT id FROM person WHERE projectID = ?)\nGROUP BY personID"),
      projectID);
  // A person without mentions gets no entry. The subquery does not look at the person's deletedAt,
  // so ids of deleted people can appear here as well.
  while (mentions.step())
    library.mentionCounts.insert(mentions.text(0), static_cast<int>(mentions.int64(1)));
  library.todos = store::loadProjectTodos(transaction, projectID);
  library.cards = store::loadProjectCards(transaction, projectID);
  library.hotwords = store::loadLibraryHotwords(transaction, projectID);
  library.corrections = store::loadLibraryRules(transaction, projectID);
  return library;
}

QList<TodoRecord> store::loadProjectTodos(Transaction& transaction, const QString& projectID) {
  return fetchRecordsWhere<TodoRecord>(
      transaction,
      QStringLiteral("projectID = ? AND deletedAt IS NULL ORDER BY createdAt DESC, id"), projectID);
}

QList<LearningCardRecord> store::loadProjectCards(Transaction& transaction,
                                                  const QString& projectID) {
  return fetchRecordsWhere<LearningCardRecord>(
      transaction,
      QStringLiteral("projectID = ? AND deletedAt IS NULL ORDER BY createdAt DESC, id"), projectID);
}

QList<HotwordRecord> store::loadLibraryHotwords(Transaction& transaction,
                                                const QString& projectID) {
  // The brackets matter: AND binds tighter than OR, so without them deleted global hotwords would
  // come back. isGlobal sorts 0 before 1, putting the project's own rows first.
  return fetchRecordsWhere<HotwordRecord>(
      transaction,
      QStringLiteral("deletedAt IS NULL AND (projectID = ? OR isGlobal = 1) "
                     "ORDER BY isGlobal, category, term"),
      projectID);
}

QList<CorrectionRuleRecord> store::loadLibraryRules(Transaction& transaction,
                                                    const QString& projectID) {
  // fetchEnabledCorrectionRules() relies on this order for its promise of project rules first,
  // then global ones, oldest first in each group.
  return fetchRecordsWhere<CorrectionRuleRecord>(
      transaction,
      QStringLiteral("deletedAt IS NULL AND (projectID = ? OR isGlobal = 1) "
                     "ORDER BY isGlobal, createdAt, id"),
      projectID);
}

SedimentLibraryIndex store::loadLibraryIndex(Transaction& transaction, const QString& projectID) {
  SedimentLibraryIndex index;
  index.people = store::loadLibraryPeople(transaction, projectID);
  // Every ignore row of the project, deleted or not: a name once ignored stays ignored.
  Statement ignored = transaction.query(
      QStringLiteral("SELECT key FROM personIgnore WHERE projectID = ?"), projectID);
  while (ignored.step())
    index.ignoredPersonKeys.insert(ignored.text(0));
  for (const TodoRecord& todo : store::loadProjectTodos(transaction, projectID))
    index.todoKeys.insert(SedimentKey::make(todo.task));
  for (const LearningCardRecord& card : store::loadProjectCards(transaction, projectID))
    index.cardKeys.insert(SedimentKey::make(card.title));
  for (const HotwordRecord& hotword : store::loadLibraryHotwords(transaction, projectID))
    index.hotwordKeys.insert(SedimentMatcher::hotwordKey(hotword.category, hotword.term));
  // Only fromText makes the key, so two rules that replace the same text differently share one
  // entry. A disabled rule still holds its key.
  for (const CorrectionRuleRecord& rule : store::loadLibraryRules(transaction, projectID))
    index.correctionKeys.insert(SedimentKey::make(rule.fromText));
  return index;
}

} // namespace tov
