/*
 * Turns a rename or a set of corrections into text replacements and runs them through the store. A
 * request builder makes a SyncRequest whose options hold the rules. The caller passes rules to
 * previews(), which plans the change for each meeting, and hands the previews to apply(), whose
 * ReplacementUndo is what undo() needs. The plans made here serve the preview: apply() passes
 * meeting ids to the store, not planned texts.
 */
#include "TovEngine/ReplacementService.h"

#include "TovCore/Support/Async.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/SedimentKey.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/CorrectionRuleRecord.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Values/ReplacementUndo.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace tov {

namespace {

// Only the system project that still has its stored default name is translated. A user's project
// with the same name, or a renamed system project, shows the stored text.
QString projectDisplayName(const ProjectRecord& project) {
  if (project.isSystem && project.name == QStringLiteral("未分类"))
    return localized("未分类");
  return project.name;
}

// Rules keep the order of their options. Aliases from personRenameRequest() are off by default and
// add nothing here.
QList<ReplacementRule> defaultRules(const SyncRequest& request) {
  QList<ReplacementRule> rules;
  for (const SyncRuleOption& option : request.options) {
    if (option.defaultOn)
      rules.append(option.rule);
  }
  return rules;
}

} // namespace

ReplacementService::ReplacementService(std::shared_ptr<AppDatabase> database)
    : m_database(std::move(database)) {}

QList<MeetingSyncPreview> ReplacementService::previews(const SyncRequest& request,
                                                       const QList<ReplacementRule>& rules) const {
  if (rules.isEmpty())
    return {};
  // Read once up front, so each meeting costs a lookup instead of a query. A project id that is
  // not found gives an empty name.
  QHash<QString, QString> projectNames;
  for (const ProjectRecord& project : m_database->fetchProjects())
    projectNames.insert(project.id, projectDisplayName(project));
  // Compiled once for all meetings.
  const TextReplacer::RuleSet ruleSet(rules, request.protectedTerms);
  QList<MeetingSyncPreview> previews;
  for (const QString& meetingID : request.meetingIDs) {
    const std::optional<MeetingRecord> meeting = m_database->fetchMeeting(meetingID);
    // A deleted meeting is gone from every list; it must not be offered for rewriting.
    if (!meeting || meeting->deletedAt)
      continue;
    MeetingSyncPlan plan = SyncPlanner::plan(m_database->fetchSyncTexts(meetingID), ruleSet);
    if (plan.totalHits() == 0)
      continue;
    previews.append(MeetingSyncPreview{meeting->title, projectNames.value(meeting->projectID),
                                       std::move(plan)});
  }
  return previews;
}

QCoro::Task<QList<MeetingSyncPreview>> ReplacementService::previewsInBackground(
    SyncRequest request, QList<ReplacementRule> rules) const {
  // The worker gets copies of the service, request and rules; the copied shared_ptr keeps the
  // database alive if this service goes away meanwhile. The task is named before it is awaited
  // because g++ 12 destroys a lambda made inside an awaited expression twice.
  QCoro::Task<QList<MeetingSyncPreview>> work =
      onWorkerThread([service = *this, request = std::move(request), rules = std::move(rules)] {
        return service.previews(request, rules);
      });
  co_return co_await std::move(work);
}

std::int64_t ReplacementService::libraryHitCount(const SyncRequest& request,
                                                 const QList<ReplacementRule>& rules) const {
  // Requests from correctionRequest() name no library project, so they count 0.
  if (rules.isEmpty() || !request.libraryProjectID)
    return 0;
  return m_database->countLibraryReplacements(
      LibrarySyncRules{*request.libraryProjectID, rules, request.protectedTerms});
}

bool ReplacementService::worthPreviewing(const SyncRequest& request) const {
  if (request.options.isEmpty())
    return false;
  // No meeting text is read for this answer, so previews() may still come back empty.
  if (!request.meetingIDs.isEmpty())
    return true;
  // Only default rules count here. A rename that offers nothing but aliases and names no meetings
  // gives false, even if the library contains an alias.
  const QList<ReplacementRule> rules = defaultRules(request);
  if (rules.isEmpty() || !request.libraryProjectID)
    return false;
  return m_database->countLibraryReplacements(
             LibrarySyncRules{*request.libraryProjectID, rules, request.protectedTerms}) > 0;
}

ReplacementUndo ReplacementService::apply(const SyncRequest& request,
                                          const QList<ReplacementRule>& rules,
                                          const QList<MeetingSyncPreview>& previews,
                                          const QDateTime& now) const {
  QStringList meetingIDs;
  meetingIDs.reserve(previews.size());
  for (const MeetingSyncPreview& preview : previews)
    meetingIDs.append(preview.plan.meetingID);
  // Stays empty without rules or a library project, and the store is then given no library rules.
  std::optional<LibrarySyncRules> library;
  if (!rules.isEmpty() && request.libraryProjectID)
    library = LibrarySyncRules{*request.libraryProjectID, rules, request.protectedTerms};
  return m_database->applyReplacements(meetingIDs, rules, request.protectedTerms, request.source,
                                       library, now);
}

void ReplacementService::undo(const ReplacementUndo& undo, const QDateTime& now) const {
  m_database->undoReplacements(undo, now);
}

// Renaming "Ann" to "Anna" offers the rule "Ann" to "Anna", switched on. If another person is
// called "Annette", that name holds "Ann" and becomes a protected term.
SyncRequest ReplacementService::personRenameRequest(const PersonRecord& person,
                                                    const QStringList& formerNames,
                                                    const QList<PersonRecord>& people,
                                                    const QStringList& meetingIDs) {
  const auto key = [](const QString& text) {
    return SedimentKey::comparable(SedimentKey::make(text));
  };
  // Starting with the new name's key drops any former name or alias that normalises to the new
  // name itself.
  QSet<QString> seen{key(person.name)};
  QList<SyncRuleOption> options;
  const auto offer = [&](const QString& variant, const QString& label, bool defaultOn) {
    const QString variantKey = key(variant);
    if (seen.contains(variantKey))
      return;
    seen.insert(variantKey);
    options.append(SyncRuleOption{ReplacementRule{variant, person.name}, label, defaultOn});
  };
  // Former names go before aliases: a name that is both takes its key here and stays switched on.
  for (const QString& former : formerNames)
    offer(former, localized("%@（原名）", former), true);
  for (const QString& alias : person.aliases)
    offer(alias, localized("%@（别名）", alias), false);

  // Another person whose name holds a replaced name keeps it whole.
  QStringList protectedTerms;
  for (const PersonRecord& other : people) {
    // The person's own longer names must not be protected, or the rename would be kept out of
    // them.
    if (other.id == person.id)
      continue;
    QStringList terms{other.name};
    terms += other.aliases;
    for (const QString& term : terms) {
      if (protectedTerms.contains(term))
        continue;
      // The default state of an option is not looked at, so a term that holds only a switched-off
      // alias is protected too.
      const bool holdsVariant =
          std::any_of(options.begin(), options.end(), [&](const SyncRuleOption& option) {
            const QString& variant = option.rule.variant;
            // A term equal to the variant apart from case is not protected: shielding another
            // "ann" would block the rule for "Ann" itself.
            return term.compare(variant, Qt::CaseInsensitive) != 0 &&
                   term.contains(variant, Qt::CaseInsensitive);
          });
      if (holdsVariant)
        protectedTerms.append(term);
    }
  }
  return SyncRequest{QUuid::createUuid(),
                     localized("把以下称呼替换为「%@」", person.name),
                     options,
                     meetingIDs,
                     NoteSource::nameUpdate,
                     protectedTerms,
                     person.projectID};
}

// Unlike a rename, nothing is filtered: two rules with the same wrong text give two options. An
// empty list gives a request without options, which worthPreviewing() turns down.
SyncRequest ReplacementService::correctionRequest(const QList<CorrectionRuleRecord>& rules,
                                                  const QStringList& meetingIDs) {
  QList<SyncRuleOption> options;
  options.reserve(rules.size());
  for (const CorrectionRuleRecord& rule : rules) {
    options.append(SyncRuleOption{ReplacementRule{rule.fromText, rule.toText},
                                  rule.fromText + QStringLiteral(" → ") + rule.toText, true});
  }
  return SyncRequest{QUuid::createUuid(),
                     localized("把错误写法替换为正确写法"),
                     options,
                     meetingIDs,
                     NoteSource::correction,
                     {},
                     std::nullopt};
}

} // namespace tov
