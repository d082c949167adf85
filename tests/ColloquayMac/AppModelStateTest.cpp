// The application model's observable state over a real store: which assignments notify,
// the mirrored store streams, the provider configurations and what is derived from the
// selection.

#include "tests/ColloquayMac/AppModelTestSupport.h"
#include "tests/TovStore/StoreTestSupport.h"

#include "ColloquayMac/Model/FirstReads.h"
#include "TovProviders/Catalog/OpenAIChatAudioASR.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovEngine/BriefingRunner.h"
#include "TovEngine/OutlineRunner.h"
#include "TovEngine/TranscriptionQueue.h"
#include "TovProviders/Speech/LocalSpeech.h"

#include <functional>

namespace tov {
namespace {

using namespace tov::test;

// Each writable property: set a value, the same value, another value, then nothing (or
// empty). Only the first, third and fourth notify.
TEST_F(AppModelTest, assigningAnEqualValueNotifiesNobody) {
  // Each row pairs a property's change signal with a setter driven by a step number, so one loop
  // can run the same sequence over properties of quite different types.
  struct Case {
    const char* name;
    void (AppModel::*changed)();
    std::function<void(AppModel&, int)> set; // 0 a value, 1 another, 2 none
  };
  // One fixed instant, copied into the deletion row's lambda. Step 0 runs twice and has to build
  // equal values both times, which a reading of the current time would not give; step 1 differs
  // from it by one second.
  const QDateTime at = instant(0);
  // Where a value has several fields, steps 0 and 1 mostly differ in a single one, so the
  // comparison in the setter has to cover that field. If it were left out of the equality, step 1
  // would count as a repeat and the loop would find one notification where it expects two.
  const Case cases[] = {
      {"errorMessage", &AppModel::errorMessageChanged,
       [](AppModel& m, int v) {
         m.setErrorMessage(v == 2 ? std::nullopt : std::optional<QString>(v ? "乙" : "甲"));
       }},
      {"sidebarSelections", &AppModel::sidebarSelectionsChanged,
       [](AppModel& m, int v) {
         // Step 0 gives the meeting M1, step 1 the same meeting plus a library page, step 2 the
         // empty set. The page's project ID is also "M1", so the two entries differ by what they
         // refer to and not by that text.
         SidebarSelection s;
         if (v < 2)
           s.insert(SidebarItem::meeting("M1"));
         if (v == 1)
           s.insert(SidebarItem::library("M1", LibraryKind::people));
         m.setSidebarSelections(s);
       }},
      {"detailFocus", &AppModel::detailFocusChanged,
       [](AppModel& m, int v) {
         // Both focuses name the same meeting and tab. Only the jump differs, from none to 1500
         // ms, so a second hit in the transcript already on show still counts as a change.
         m.setDetailFocus(v == 2 ? std::nullopt
                                 : std::optional<DetailFocus>(DetailFocus{
                                       "M1", DetailTab::transcript,
                                       v ? std::optional<std::int64_t>(1500) : std::nullopt}));
       }},
      {"libraryFocus", &AppModel::libraryFocusChanged,
       [](AppModel& m, int v) {
         m.setLibraryFocus(v == 2 ? std::nullopt
                                  : std::optional<LibraryFocus>(LibraryFocus{
                                        LibraryKind::todos, "A", v ? "T2" : "T1"}));
       }},
      {"newRecordingProjectID", &AppModel::newRecordingProjectIDChanged,
       [](AppModel& m, int v) {
         m.setNewRecordingProjectID(v == 2 ? std::nullopt : std::optional<QString>(v ? "B" : "A"));
       }},
      {"renameRequest", &AppModel::renameRequestChanged,
       [](AppModel& m, int v) {
         m.setRenameRequest(v == 2 ? std::nullopt
                                   : std::optional<RenameRequest>({"M1", v ? "复盘" : "周会"}));
       }},
      {"pendingRecordingDeletion", &AppModel::pendingRecordingDeletionChanged,
       [at](AppModel& m, int v) {
         m.setPendingRecordingDeletion(
             v == 2 ? std::nullopt
                    : std::optional<PendingRecordingDeletion>({"M1", "周会", v ? at.addSecs(1) : at}));
       }},
      {"pendingRetentionChange", &AppModel::pendingRetentionChangeChanged,
       [](AppModel& m, int v) {
         // The policy is the same in both steps and only the count moves from 3 to 4, which must
         // still be heard.
         m.setPendingRetentionChange(v == 2 ? std::nullopt
                                            : std::optional<PendingRetentionChange>(
                                                  {RetentionPolicy::days30, v ? 4 : 3}));
       }},
      {"deferredAudioError", &AppModel::deferredAudioErrorChanged,
       [](AppModel& m, int v) {
         m.setDeferredAudioError(v == 2 ? std::nullopt : std::optional<QString>(v ? "乙" : "甲"));
       }},
      {"searchText", &AppModel::searchTextChanged,
       [](AppModel& m, int v) { m.setSearchText(v == 2 ? "" : v ? "预算" : "周会"); }},
      {"exportResult", &AppModel::exportResultChanged,
       [](AppModel& m, int v) {
         // Both outcomes list exactly one written file, so comparing the number of files would not
         // tell them apart; the paths must be compared.
         ExportOutcome outcome;
         outcome.written = {v ? "项目甲/会议/b.md" : "项目甲/会议/a.md"};
         m.setExportResult(v == 2 ? std::nullopt : std::optional<ExportOutcome>(outcome));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The model is shared by all rows while the log is new for each, so a row sees only the signal
    // it watches. A row relies on its property not already holding the step 0 value when it
    // begins.
    ChangeLog log(model());
    log.watch(c.changed, c.name);
    c.set(model(), 0);
    EXPECT_EQ(log.take(), QStringList{c.name});
    c.set(model(), 0);
    EXPECT_EQ(log.take(), QStringList());
    // Steps 1 and 2 are drained together. The log keeps one entry per notification, so the name
    // has to appear twice.
    c.set(model(), 1);
    c.set(model(), 2);
    EXPECT_EQ(log.take(), (QStringList{c.name, c.name}));
    // Clearing what is already clear is a repeat like any other and stays silent.
    c.set(model(), 2);
    EXPECT_EQ(log.take(), QStringList());
  }
}

// A banner holds an action and cannot be compared: every assignment notifies.
TEST_F(AppModelTest, everyUndoBannerAssignmentNotifies) {
  ChangeLog log(model());
  log.watch(&AppModel::undoToastChanged, "undoToast");
  // The same toast, with the same id, is assigned twice below. Its action is a callable, and two
  // callables cannot be checked for equality, so the setter has no way to recognise the repeat.
  const UndoToast toast{QUuid::createUuid(), QStringLiteral("已忽略"), [] {}};
  model().setUndoToast(toast);
  model().setUndoToast(toast);
  model().setUndoToast(std::nullopt);
  model().setUndoToast(std::nullopt);
  // Four assignments, four entries: the toast, the toast again, and two clearings, the second of
  // which clears a banner that is already gone.
  EXPECT_EQ(log.take(), QStringList(4, QStringLiteral("undoToast")));
}

// The generation counters of searches and export counts are observed fields too: each new
// generation is heard.
TEST_F(AppModelTest, eachNewGenerationIsHeard) {
  ChangeLog log(model());
  log.watch(&AppModel::searchGenerationChanged, "searchGeneration");
  log.watch(&AppModel::exportPlanGenerationChanged, "exportPlanGeneration");
  // No search text has been set, yet each run still starts a new generation, so the counter
  // reaches 2.
  model().runSearch();
  model().runSearch();
  // No export sheet was opened, and dismissing still moves the counter from 0 to 1. A caller may
  // therefore not take a new generation as a sign that a sheet was there.
  model().dismissExportSheet();
  EXPECT_EQ(log.take(), (QStringList{"searchGeneration", "searchGeneration", "exportPlanGeneration"}));
  EXPECT_EQ(model().searchGeneration(), 2);
  EXPECT_EQ(model().exportPlanGeneration(), 1);
}

TEST_F(AppModelTest, retentionPolicyIsReadAtStartAndSavedOnEveryAssignment) {
  struct Case {
    const char* name;
    std::optional<QString> stored;
    RetentionPolicy expected;
  };
  // The last row shows that the stored text is matched with its case: "Days30" is not "days30",
  // and text that is not recognised falls back to keeping recordings forever, as a missing value
  // does.
  const Case cases[] = {{"nothing stored", std::nullopt, RetentionPolicy::forever},
                        {"days30", "days30", RetentionPolicy::days30},
                        {"days90", "days90", RetentionPolicy::days90},
                        {"forever", "forever", RetentionPolicy::forever},
                        {"another text", "Days30", RetentionPolicy::forever}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The policy is read when a model starts, so the previous model goes first and the next call
    // of model() comes only after the setting is in place.
    releaseModel();
    QSettings settings;
    // The key has to be removed when nothing is stored, or a value left by an earlier row or run
    // would be read in its place.
    if (c.stored)
      settings.setValue("Colloquay.retentionPolicy", *c.stored);
    else
      settings.remove("Colloquay.retentionPolicy");
    EXPECT_EQ(model().retentionPolicy(), c.expected);
  }

  ChangeLog log(model());
  log.watch(&AppModel::retentionPolicyChanged, "retentionPolicy");
  // The model now holds forever, from the last row above. With the key removed first, finding
  // "forever" afterwards proves that assigning the current value still writes it.
  QSettings().remove("Colloquay.retentionPolicy");
  model().setRetentionPolicy(RetentionPolicy::forever); // the current value
  EXPECT_EQ(QSettings().value("Colloquay.retentionPolicy").toString(), QStringLiteral("forever"));
  model().setRetentionPolicy(RetentionPolicy::days90);
  EXPECT_EQ(QSettings().value("Colloquay.retentionPolicy").toString(), QStringLiteral("days90"));
  // Two assignments were saved but only the one that changed the value is heard: saving does not
  // depend on a change, notifying does.
  EXPECT_EQ(log.take(), QStringList{"retentionPolicy"});
}

// The meetings loop: a new meeting notifies once; a commit that leaves the list as it was
// (a deleted meeting's row) notifies nobody.
TEST_F(AppModelTest, meetingsFollowTheStoreWithOneNotificationPerChange) {
  ChangeLog log(model());
  log.watch(&AppModel::meetingsChanged, "meetings");
  log.watch(&AppModel::projectsChanged, "projects");
  model().startBackgroundWork();
  // The system project exists in a new store, so its arrival is a sure sign that the streams have
  // begun to deliver.
  processEventsUntil([&] { return !model().projects().isEmpty(); });
  EXPECT_EQ(log.take(), QStringList{"projects"}); // the system project; no meetings yet

  const StartedMeeting first = startMeeting(database(), instant(0));
  processEventsUntil([&] { return model().meetings().size() == 1; });
  EXPECT_EQ(log.take(), QStringList{"meetings"});
  EXPECT_EQ(model().meetings().front(), database().fetchMeetings().front());

  // Re-delivered unchanged, then a real change: only the change is heard.
  database().write([](Transaction& tx) {
    // Insert and deletion mark share one transaction, so the list never sees GONE as a live
    // meeting. As two commits, the first could be delivered alone and add a notification.
    insertMeeting(tx, "GONE", "已删");
    tx.execute("UPDATE meeting SET deletedAt = ? WHERE id = 'GONE'", someInstant);
  });
  // Silence gives nothing to wait for, so a second, visible meeting closes the step. Once the list
  // has two entries, a single logged notification shows that the commit before it was not heard.
  const StartedMeeting second = startMeeting(database(), instant(60));
  processEventsUntil([&] { return model().meetings().size() == 2; });
  EXPECT_EQ(log.take(), QStringList{"meetings"});
  EXPECT_EQ(model().meetings().front().id, second.id()); // newest start first
  EXPECT_EQ(model().meetings().back().id, first.id());
}

// The composition root begins reading the meeting list and the note badges; the model takes
// those streams over when it starts, with what was committed in between, and a model started
// after it observes afresh.
TEST_F(AppModelTest, theListsBegunWhileStartingReachTheModelWithWhatCameAfter) {
  // Asking for the environment before the first write matters: the reads begin on an empty store,
  // so the meeting and the note below can reach the model only as later changes.
  ASSERT_TRUE(environment().firstReads);  // begun on the empty store
  const StartedMeeting started = startMeeting(database(), instant(0));
  database().write([&](Transaction& tx) {
    insertNoteVersion(tx, started.id() + QStringLiteral("-N"), started.id(),
                      QStringLiteral("纪要"), true);
  });
  ChangeLog log(model());
  log.watch(&AppModel::meetingsChanged, "meetings");
  log.watch(&AppModel::noteBadgesChanged, "badges");
  model().startBackgroundWork();
  processEventsUntil(
      [&] { return model().meetings().size() == 1 && model().noteBadges().size() == 1; });
  // Each list is heard once, and the empty first values changed nothing. The two come from
  // streams of their own, so either may be heard first.
  QStringList heard = log.take();
  heard.sort();
  EXPECT_EQ(heard, (QStringList{"badges", "meetings"}));
  // Each stream can be taken once. The model took both when it started, so nothing is left to hand
  // out.
  EXPECT_FALSE(environment().firstReads->takeMeetings());
  EXPECT_FALSE(environment().firstReads->takeNoteBadges());

  // This model shares the environment but finds the early streams already taken, so it has to
  // observe the store itself. It must still arrive at the same lists as the first.
  AppModel second(environment(),
                  AppModel::Options{.makeCapture = {}, .clock = &m_clock, .now = {}});
  second.startBackgroundWork();
  processEventsUntil(
      [&] { return second.meetings().size() == 1 && second.noteBadges().size() == 1; });
  EXPECT_EQ(second.meetings(), model().meetings());
  EXPECT_EQ(second.noteBadges(), model().noteBadges());
}

// A store stream whose read fails shows the failure once, is read again after a pause that
// grows, and recovers once the rows read again.
TEST_F(AppModelTest, aFailingStoreStreamIsFollowedAgainAndShowsItsFailureOnce) {
  // A row breaks one record so that reading its list fails, then repairs it. Recovery is judged by
  // the size of the list: one meeting, BAD, or two projects, P and the system project.
  struct Case {
    const char* name;
    std::function<void(Transaction&)> corrupt;
    std::function<void(Transaction&)> mend;
    QString prefix;
    std::function<bool(const AppModel&)> recovered;
  };
  const Case cases[] = {
      {"meetings",
       [](Transaction& tx) {
         // The row is inserted whole and then given a status that cannot be read back. One such
         // row fails the read of the entire list; it is not skipped.
         insertMeeting(tx, "BAD", "坏行");
         tx.execute("UPDATE meeting SET status = 'almostDone' WHERE id = 'BAD'");
       },
       [](Transaction& tx) { tx.execute("UPDATE meeting SET status = 'completed' WHERE id = 'BAD'"); },
       QStringLiteral("读取会议列表失败："),
       [](const AppModel& m) { return m.meetings().size() == 1; }},
      {"projects",
       [](Transaction& tx) {
         insertRecord(tx, projectRow("P", "项目"));
         tx.execute("UPDATE project SET createdAt = 'not a date' WHERE id = 'P'");
       },
       [](Transaction& tx) { tx.execute("UPDATE project SET createdAt = ? WHERE id = 'P'", someInstant); },
       QStringLiteral("读取项目列表失败："),
       [](const AppModel& m) { return m.projects().size() == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The environment of the row before is let go before a new home is set up, so the next model
    // opens its store there and finds no record broken earlier.
    releaseEnvironment();
    TemporaryHome home; // a store of its own
    ChangeLog log(model());
    log.watch(&AppModel::errorMessageChanged, "errorMessage");
    model().startBackgroundWork();
    // This sets the baseline for counting sleepers: with one always waiting, a count of two below
    // means that the failed stream has begun its pause.
    waitForSleepers(1); // the daily clean-up

    database().write(c.corrupt);
    processEventsUntil([&] { return model().errorMessage().has_value(); });
    EXPECT_TRUE(model().errorMessage()->startsWith(c.prefix)) << model().errorMessage()->toStdString();
    // Clearing the message and draining the log give the next check a clean start, so a second
    // report of the same failure would show up.
    model().setErrorMessage(std::nullopt); // the alert was closed
    (void)log.take();

    // Read again after a second: it still fails, and says nothing more.
    waitForSleepers(2);
    advanceClock(std::chrono::seconds(1));
    // The second sleeper returns only after the repeated read has failed too. Without this wait
    // the empty log could merely mean that the read had not happened yet.
    waitForSleepers(2); // waiting again, now for two seconds
    EXPECT_EQ(log.take(), QStringList());

    // The repair comes before the clock moves. The pauses run 1 s, then 2 s, so the third read
    // starts after this advance and has to find the row readable; otherwise a further pause would
    // follow and the wait below would not end.
    database().write(c.mend);
    advanceClock(std::chrono::seconds(2));
    processEventsUntil([&] { return c.recovered(model()); });
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    // Released while the temporary home still exists, because the home goes away at the closing
    // brace and the store should not outlive its directory.
    releaseEnvironment();
  }
}

// Stored configurations: only kinds the registry knows; defaults and hotword support.
TEST_F(AppModelTest, providerConfigurationsHideUnknownKindsAndPickTheirDefaults) {
  // Counts the stored rows so that each gets a later creation time than the one before. The
  // first-in-order defaults checked below depend on this.
  int stored = 0;
  const auto store = [&](const QString& id, ProviderKind kind, const QString& descriptorID,
                         bool isDefault, const QString& fields = QStringLiteral("{}")) {
    ProviderConfigRecord row = providerConfigRow(id, kind);
    row.descriptorID = descriptorID;
    row.isDefault = isDefault;
    row.fieldsJSON = fields;
    row.createdAt = instant(++stored); // stored order is creation order
    database().write([&](Transaction& tx) { insertRecord(tx, row); });
  };
  const QString llm = QString::fromUtf16(OpenAIChatLLM::descriptorID);
  const QString asr = QString::fromUtf16(OpenAICompatibleASR::descriptorID);
  // With no configuration stored there is no default to name and nothing that counts as the user's
  // content.
  EXPECT_EQ(model().defaultLLMConfigID(), std::nullopt);
  EXPECT_FALSE(model().hasUserContent());

  store("A", ProviderKind::llm, llm, false);
  // This row is marked as default, but its kind is not in the registry. It must be hidden and must
  // not win the default either, which is why S, the first known speech service, is expected below.
  store("GONE-KIND", ProviderKind::asr, "retired-asr", true);
  store("S", ProviderKind::asr, asr, false,
        R"({"endpoint":"http://127.0.0.1:9/v1/audio/transcriptions","model":"whisper"})");
  store("C", ProviderKind::asr, QString::fromUtf16(OpenAIChatAudioASR::descriptorID), false,
        R"({"contextMode":"系统消息","endpoint":"http://127.0.0.1:9/v1/chat/completions","model":"qwen3-asr-flash"})");
  model().refreshProviderConfigs();
  EXPECT_EQ(model().defaultLLMConfigID(), QStringLiteral("A")); // none marked: the first
  EXPECT_EQ(model().defaultTranscriptionConfigID(), QStringLiteral("S"));
  QStringList ids;
  for (const ProviderConfigRecord& config : model().providerConfigs())
    ids << config.id;
  EXPECT_EQ(ids, (QStringList{"A", "S", "C"}));
  // Only the speech services have an entry; the language model A has none. S and C are both known
  // to the registry but differ in whether they take hotwords.
  EXPECT_EQ(model().hotwordSupport(), (HotwordSupportMap{{"S", false}, {"C", true}}));
  EXPECT_TRUE(model().hasUserContent());

  // B is stored after A but carries the default mark, so the mark outweighs the order. A stays in
  // the list, which makes two language models.
  store("B", ProviderKind::llm, llm, true);
  model().refreshProviderConfigs();
  EXPECT_EQ(model().defaultLLMConfigID(), QStringLiteral("B"));
  EXPECT_EQ(model().llmConfigs().size(), 2);

  // The same list again is heard by nobody.
  ChangeLog log(model());
  // The log starts after the last real change, so whatever it hears comes from reading an
  // identical list again.
  log.watch(&AppModel::providerConfigsChanged, "providerConfigs");
  log.watch(&AppModel::hotwordSupportChanged, "hotwordSupport");
  model().refreshProviderConfigs();
  EXPECT_EQ(log.take(), QStringList());
}

// The automatically seeded on-device configuration is no content of the user's.
TEST_F(AppModelTest, onlyMeetingsOrOtherServicesCountAsUserContent) {
  database().write([&](Transaction& tx) {
    ProviderConfigRecord row = providerConfigRow("LOCAL", ProviderKind::asr);
    row.descriptorID = QString::fromUtf16(LocalSpeech::descriptorID);
    insertRecord(tx, row);
  });
  model().startBackgroundWork();
  EXPECT_FALSE(model().hasUserContent());
  (void)startMeeting(database(), instant(0));
  // The configuration is the same as before, so the arrival of the meeting alone turns the answer
  // to true.
  processEventsUntil([&] { return !model().meetings().isEmpty(); });
  EXPECT_TRUE(model().hasUserContent());
}

// A single selected item gives a project, and a meeting ID if it is a meeting. With several items
// both are empty, and the list of meetings is filled only when at least two of them are meetings:
// one meeting with one section leaves all three results empty.
TEST_F(AppModelTest, selectionTellsTheSelectedMeetingsAndProject) {
  database().write([](Transaction& tx) {
    insertProjectsAAndB(tx);
    insertMeetingInProject(tx, "M1", "周会", "A");
    insertMeetingInProject(tx, "M2", "复盘", "B");
  });
  model().startBackgroundWork();
  // A meeting's project is looked up in the loaded list, so the rows must wait for it. NO-SUCH
  // shows the other case: the ID is still reported, but no project can be found for it.
  processEventsUntil([&] { return model().meetings().size() == 2; });

  struct Case {
    const char* name;
    SidebarSelection selection;
    std::optional<QString> meeting;
    QStringList meetings;
    std::optional<QString> project;
  };
  const SidebarItem m1 = SidebarItem::meeting("M1");
  const SidebarItem m2 = SidebarItem::meeting("M2");
  const SidebarItem people = SidebarItem::library("B", LibraryKind::people);
  const Case cases[] = {
      {"nothing", {}, std::nullopt, {}, std::nullopt},
      {"one meeting", {m1}, "M1", {}, "A"},
      {"a meeting not in the list", {SidebarItem::meeting("NO-SUCH")}, "NO-SUCH", {}, std::nullopt},
      {"one library section", {people}, std::nullopt, {}, "B"},
      {"a meeting and a section", {m1, people}, std::nullopt, {}, std::nullopt},
      {"two meetings and a section", {m2, people, m1}, std::nullopt, {"M1", "M2"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().setSidebarSelections(c.selection);
    EXPECT_EQ(model().selectedMeetingID(), c.meeting);
    EXPECT_EQ(model().multiSelectedMeetingIDs(), c.meetings);
    EXPECT_EQ(model().selectedProjectID(), c.project);
  }
}

// The engine's streams, fed here as the runners and the queue feed them: the queue status
// and the notes progress notify on change only; each outline activity update changes one
// entry in place and always notifies.
TEST_F(AppModelTest, engineStreamsReachTheModel) {
  ChangeLog log(model());
  log.watch(&AppModel::queueStatusChanged, "queueStatus");
  log.watch(&AppModel::briefingProgressChanged, "briefingProgress");
  log.watch(&AppModel::outlineActivityChanged, "outlineActivity");
  model().startBackgroundWork();
  EngineEnvironment& engine = *environment().engine;

  QueueStatus paused;
  paused.pausedReason = QStringLiteral("验证未通过");
  // Two pushes but one expected notification: the default status changes nothing for the model,
  // and only the paused one is heard.
  engine.queue().statusUpdates()->push(QueueStatus());
  engine.queue().statusUpdates()->push(paused);
  processEventsUntil([&] { return model().queueStatus() == paused; });

  const BriefingProgress progress{"M1", "J1", "正在整理第 1/3 部分", 0, 3, 120};
  engine.briefing().progressUpdates()->push(progress);
  engine.briefing().progressUpdates()->push(std::nullopt);
  QStringList heard;
  // The end value, no progress, is also the value at the start, so waiting for it could succeed
  // before anything arrived. The wait counts notifications instead, and gathers them in heard
  // because each take empties the log.
  processEventsUntil([&] {
    heard << log.take();
    return heard.count("briefingProgress") == 2;
  });
  EXPECT_EQ(model().briefingProgress(), std::nullopt);

  const auto activity = engine.outline().activityUpdates();
  activity->push({"M1", OutlineActivity::organizing()});
  activity->push({"M2", OutlineActivity::draining(2)});
  // Repeats the entry M1 already has. Unlike the two streams above, this one is expected to notify
  // even so, which brings the count to four.
  activity->push({"M1", OutlineActivity::organizing()});
  // An update without an activity removes the meeting's entry, so only M1 is left in the map.
  activity->push({"M2", std::nullopt});
  processEventsUntil([&] {
    heard << log.take();
    return heard.count("outlineActivity") == 4;
  });
  EXPECT_EQ(model().outlineActivity(), (OutlineActivityMap{{"M1", OutlineActivity::organizing()}}));
  // The order is fixed because each stream was waited for before the next was fed: one queue
  // status, two progress changes and four activity updates, seven in all.
  EXPECT_EQ(heard, (QStringList{"queueStatus", "briefingProgress", "briefingProgress", "outlineActivity",
                                "outlineActivity", "outlineActivity", "outlineActivity"}));
}

} // namespace
} // namespace tov
