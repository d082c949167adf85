// The knowledge tab's derived state: status, texts, header control, groups and ticks.

#include "ColloquayMac/Model/SedimentReviewState.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

// Builds SedimentReviewState values by hand and checks what the knowledge tab reads from them. The
// state holds the latest MeetingSediment, with its job row, candidates and people, beside what was
// done locally: the picked group, ticks, edits and a queued request. Status, line, header control,
// counts and shown items follow from these fields when asked, so the tests change a field and ask
// again without an update step.
const QDateTime t0 = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);

// updatedAt defaults to the fixed t0, so tests of the queued state can compare it exactly with a
// baseline.
SedimentJobRecord job(SedimentJobStatus status, const QString& lastError = {},
                      const QDateTime& updatedAt = t0) {
  SedimentJobRecord row;
  row.id = QStringLiteral("J");
  row.status = status;
  row.lastError = lastError;
  row.updatedAt = updatedAt;
  return row;
}

SedimentCandidateRecord candidate(const QString& id, SedimentPayload payload,
                                  CandidateStatus status = CandidateStatus::pending) {
  SedimentCandidateRecord row;
  row.id = id;
  // The kind must be read before the next line moves the payload away.
  row.kind = payload.group();
  row.payload = std::move(payload);
  row.status = status;
  return row;
}

SedimentPayload todoPayload(const QString& task) {
  return {TodoCandidate{task, {}, {}, {}, {}, {}}};
}
SedimentPayload personPayload(const QString& name) {
  return {PersonCandidate{name, {}, {}, {}, {}, {}}};
}
SedimentPayload hotwordPayload(const QString& term) {
  return {HotwordCandidate{HotwordCategory::terms, term}};
}
SedimentPayload correctionPayload(const QString& from, const QString& to) {
  return {CorrectionCandidate{from, to}};
}

// This always fills in a sediment value. A state for which none has arrived is default-constructed
// instead, which is a different case from an empty candidate list.
SedimentReviewState stateWith(std::optional<SedimentJobRecord> row,
                              QList<SedimentCandidateRecord> candidates, bool hasNote = true) {
  SedimentReviewState state;
  state.sediment = MeetingSediment{std::move(row), std::move(candidates), QStringLiteral("P"), {}};
  state.hasNote = hasNote;
  return state;
}

struct Expected {
  SedimentStatusKind kind;
  QString line;
  SedimentHeaderControl control;
  bool warning;
};

// Uses EXPECT throughout, so a wrong state reports all the outputs that differ and not just the
// first.
void expectShows(const SedimentReviewState& state, const Expected& expected) {
  EXPECT_EQ(state.status().kind, expected.kind);
  EXPECT_EQ(state.statusLine(), expected.line);
  EXPECT_EQ(state.headerControl(), expected.control);
  EXPECT_EQ(state.statusLineIsWarning(), expected.warning);
}

TEST(SedimentReviewState, DerivesStatusLineAndControlFromJobAndCandidates) {
  const auto pending = [] {
    return QList<SedimentCandidateRecord>{candidate("1", todoPayload("a")),
                                          candidate("2", todoPayload("b")),
                                          candidate("3", personPayload("c"))};
  };
  struct Case {
    const char* name;
    SedimentReviewState state;
    Expected expected;
  };
  SedimentReviewState nothingYet;
  SedimentReviewState noteNoStream;
  noteNoStream.hasNote = true;
  // The order of precedence matters here. A running job hides pending candidates, and pending
  // candidates outrank a failure, which then only adds its text, the warning and the retry button.
  // With nothing pending, a decided candidate means all reviewed and an empty list means nothing
  // found. A missing error text is replaced by 提取失败, which is why that line says it twice.
  const Case cases[] = {
      {"no stream value, no note", nothingYet,
       {SedimentStatusKind::waitingForNote, QStringLiteral("纪要生成后可提取沉淀"),
        SedimentHeaderControl::none, false}},
      {"no stream value, a note", noteNoStream,
       {SedimentStatusKind::readyToExtract, QStringLiteral("还没有提取沉淀"),
        SedimentHeaderControl::extractButton, false}},
      {"running hides pending candidates",
       stateWith(job(SedimentJobStatus::running), pending()),
       {SedimentStatusKind::extracting, QStringLiteral("正在提取沉淀…"),
        SedimentHeaderControl::spinner, false}},
      {"failed with pending candidates",
       stateWith(job(SedimentJobStatus::failed, QStringLiteral("超时")), pending()),
       {SedimentStatusKind::awaitingReview,
        QStringLiteral("还有 3 条待审阅 · 上次提取失败：超时"),
        SedimentHeaderControl::retryButton, true}},
      {"failed, nothing pending, no error text",
       stateWith(job(SedimentJobStatus::failed),
                 {candidate("1", todoPayload("a"), CandidateStatus::kept)}),
       {SedimentStatusKind::extractionFailed, QStringLiteral("提取失败：提取失败"),
        SedimentHeaderControl::retryButton, true}},
      {"done with pending", stateWith(job(SedimentJobStatus::done), pending()),
       {SedimentStatusKind::awaitingReview, QStringLiteral("还有 3 条待审阅"),
        SedimentHeaderControl::reextractButton, false}},
      {"done without candidates", stateWith(job(SedimentJobStatus::done), {}),
       {SedimentStatusKind::nothingFound, QStringLiteral("没有提取到可沉淀的内容"),
        SedimentHeaderControl::reextractButton, false}},
      {"done, all decided",
       stateWith(job(SedimentJobStatus::done),
                 {candidate("1", todoPayload("a"), CandidateStatus::ignored)}),
       {SedimentStatusKind::allReviewed, QStringLiteral("本场沉淀已全部处理"),
        SedimentHeaderControl::reextractButton, false}},
      {"no job but pending candidates", stateWith(std::nullopt, pending(), false),
       {SedimentStatusKind::awaitingReview, QStringLiteral("还有 3 条待审阅"),
        SedimentHeaderControl::reextractButton, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectShows(c.state, c.expected);
  }
}

// Queued holds exactly until the job row's updatedAt moves away from the baseline, or the
// job runs.
TEST(SedimentReviewState, QueuedHoldsUntilTheRunnerTouchesTheJobRow) {
  SedimentReviewState state = stateWith(std::nullopt, {}, true);
  state.queued = true;
  // An empty baseline stands for "no job row when the request was made". It equals the absent job,
  // so the request still counts as queued.
  state.queuedBaseline = std::nullopt;
  EXPECT_TRUE(state.isQueued());
  EXPECT_EQ(state.statusLine(), QStringLiteral("排队中…"));
  EXPECT_EQ(state.headerControl(), SedimentHeaderControl::queuedButton);

  // The row now exists and is running, so the request is no longer queued, although the queued
  // flag itself is still set.
  state.sediment->job = job(SedimentJobStatus::running, {}, t0.addSecs(1));
  EXPECT_FALSE(state.isQueued());
  EXPECT_EQ(state.statusLine(), QStringLiteral("正在提取沉淀…"));

  // Re-extraction of a failed job: the failed row is the baseline and stays orange.
  state.sediment->job = job(SedimentJobStatus::failed, {}, t0);
  // The baseline equals the row's updatedAt, so the failure shown is still the old one and the new
  // request is waiting.
  state.queuedBaseline = t0;
  EXPECT_TRUE(state.isQueued());
  EXPECT_TRUE(state.statusLineIsWarning());
  // The status is failed as before. The time moved by five seconds is enough to show that the
  // runner has handled the request.
  state.sediment->job = job(SedimentJobStatus::failed, {}, t0.addSecs(5));
  EXPECT_FALSE(state.isQueued());
  // A present baseline never equals an absent job.
  state.sediment->job.reset();
  EXPECT_FALSE(state.isQueued());
}

TEST(SedimentReviewState, ShowsThePickedGroupOnlyWhileItHasPendingCandidates) {
  // The hotword and the correction both belong to the word group. The person is already kept, so
  // it does not count as pending.
  SedimentReviewState state = stateWith(
      job(SedimentJobStatus::done),
      {candidate("h", hotwordPayload("向量库")), candidate("c", correctionPayload("篮牙", "蓝牙")),
       candidate("p", personPayload("张三"), CandidateStatus::kept)});
  EXPECT_EQ(state.shownGroup(), ReviewGroup::word);
  // The picked group has nothing pending, so the word group is shown in its place, and the picker
  // still labels the person group with 0.
  state.group = ReviewGroup::person;
  EXPECT_EQ(state.shownGroup(), ReviewGroup::word);
  EXPECT_EQ(state.pickerLabel(ReviewGroup::person), QStringLiteral("人 0"));
  EXPECT_EQ(state.pickerLabel(ReviewGroup::word), QStringLiteral("词 2"));
  EXPECT_EQ(idsOf(state.shownItems()), (QStringList{"h", "c"}));

  // Emptying the shown group falls back to the first group with pending ones, even before.
  state.sediment->candidates << candidate("t", todoPayload("写周报"))
                             << candidate("q", personPayload("李四"));
  state.group = ReviewGroup::card;
  EXPECT_EQ(state.shownGroup(), ReviewGroup::person);
  EXPECT_EQ(idsOf(state.shownItems()), QStringList{"q"});
  state.group = ReviewGroup::todo;
  EXPECT_EQ(idsOf(state.shownItems()), QStringList{"t"});
}

// A person candidate whose payload is no person still counts in the person group.
TEST(SedimentReviewState, CountsByKindNotByPayload) {
  SedimentCandidateRecord odd = candidate("x", todoPayload("混入"));
  odd.kind = SedimentGroup::person;
  const SedimentReviewState state =
      stateWith(job(SedimentJobStatus::done), {odd, candidate("p", personPayload("张三"))});
  EXPECT_EQ(state.pendingCount(ReviewGroup::person), 2);
  EXPECT_EQ(state.status().count, 2);
  // The shown items go by kind as well, so the rows agree with the count in the picker even for
  // the odd candidate.
  EXPECT_EQ(idsOf(state.shownItems()), (QStringList{"x", "p"}));
}

TEST(SedimentReviewState, TicksAndEditsAreKeptByCandidateID) {
  SedimentReviewState state = stateWith(
      job(SedimentJobStatus::done),
      {candidate("1", todoPayload("a")), candidate("2", todoPayload("b")),
       candidate("3", todoPayload("c"))});
  // Candidates are ticked from the start: 1 and 3 count as ticked although setChecked was never
  // called for them.
  state.setChecked("2", false);
  EXPECT_EQ(idsOf(state.tickedItems()), (QStringList{"1", "3"}));
  EXPECT_EQ(idsOf(state.untickedItems()), QStringList{"2"});
  state.setChecked("2", true);
  EXPECT_TRUE(state.untickedItems().isEmpty());

  state.edits.insert("1", todoPayload("a2"));
  state.edits.insert("2", todoPayload("b2"));
  // This id has no candidate. Such a leftover edit must not reach the edits that are sent.
  state.edits.insert("gone", todoPayload("z"));
  // An edit replaces the candidate's payload when there is one for its id. Candidate 3 has none
  // and gives its own payload.
  EXPECT_EQ(state.payload(state.sediment->candidates[0]), todoPayload("a2"));
  EXPECT_EQ(state.payload(state.sediment->candidates[2]), todoPayload("c"));
  state.setChecked("2", false);
  // Unticking 2 leaves its edit in place but out of this result. Of the ticked items 1 and 3 only
  // 1 was edited, so a single key remains, and the unspecified order of QHash keys does not
  // matter.
  const QHash<QString, SedimentPayload> sent = state.editsOf(state.tickedItems());
  EXPECT_EQ(sent.keys(), QStringList{"1"});
}

TEST(SedimentReviewState, MatchesFollowThePeopleListAndDropUnknownIDs) {
  SedimentReviewState state = stateWith(job(SedimentJobStatus::done), {});
  PersonRecord a;
  a.id = "A";
  a.name = QStringLiteral("阿");
  PersonRecord b;
  b.id = "B";
  b.name = QStringLiteral("贝");
  state.sediment->people = {a, b};
  SedimentCandidateRecord person = candidate("p", personPayload("张三"));
  // The ids are given in the opposite order to the people list, with an unknown one between them.
  // The result follows the people list, A before B, and skips the unknown id.
  person.matchedPersonIDs = {"B", "gone", "A"};
  const QList<PersonRecord> found = state.matches(person);
  ASSERT_EQ(found.size(), 2);
  EXPECT_EQ(found[0].id, "A");
  EXPECT_EQ(found[1].id, "B");
}

TEST(ReviewGroup, HasRawValuesTitlesAndAcceptLabels) {
  struct Case {
    ReviewGroup group;
    const char* raw;
    QString title;
    QString accept;
  };
  // The number in the accept labels is the count passed to acceptTitle. The person group has an
  // empty label.
  const Case cases[] = {
      {ReviewGroup::person, "person", QStringLiteral("人"), QString()},
      {ReviewGroup::todo, "todo", QStringLiteral("事"), QStringLiteral("加入待办（2）")},
      {ReviewGroup::card, "card", QStringLiteral("知"), QStringLiteral("加入卡片库（2）")},
      {ReviewGroup::word, "word", QStringLiteral("词"), QStringLiteral("加入热词库（2）")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(rawValue(c.group), QString::fromLatin1(c.raw));
    // Raw values have to convert back to the same group, so a new group needs both directions.
    EXPECT_EQ(reviewGroupFrom(QString::fromLatin1(c.raw)), c.group);
    EXPECT_EQ(title(c.group), c.title);
    EXPECT_EQ(acceptTitle(c.group, 2), c.accept);
  }
  // "hotword" is a kind of candidate but not the raw value of a review group, so it gives nullopt
  // instead of a default group.
  EXPECT_EQ(reviewGroupFrom(u"hotword"), std::nullopt);
  // Corrections and hotwords share the word group, so a review group alone does not tell a
  // candidate's kind.
  EXPECT_EQ(reviewGroup(SedimentGroup::correction), ReviewGroup::word);
  EXPECT_EQ(reviewGroup(SedimentGroup::hotword), ReviewGroup::word);
}

} // namespace
} // namespace tov
