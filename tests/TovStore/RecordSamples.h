#pragma once

// Records filled with distinct values, for the record tests.

#include "TovStore/Records/CorrectionRuleRecord.h"
#include "TovStore/Records/HotwordRecord.h"
#include "TovStore/Records/LearningCardRecord.h"
#include "TovStore/Records/MeetingInterruptionRecord.h"
#include "TovStore/Records/MeetingRecord.h"
#include "TovStore/Records/PersonRecord.h"
#include "TovStore/Records/ProjectRecord.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "TovStore/Records/SedimentCandidateRecord.h"
#include "TovStore/Records/SedimentJobRecord.h"
#include "TovStore/Records/TodoRecord.h"

#include <QDateTime>
#include <QTimeZone>

namespace tov::test {

// 2025-03-07 09:05:03.250 UTC, given in a zone eight hours east so that the stored text
// must come from the UTC form.
inline QDateTime sampleInstant(qint64 plusMs = 0) {
  const QDateTime utc(QDate(2025, 3, 7), QTime(9, 5, 3, 250), Qt::UTC);
  // addMSecs moves the instant, while toTimeZone keeps it and only changes the wall clock it is
  // shown with. With plusMs 0 the result reads 17:05:03.250 at eight hours east, so an encoder
  // that printed local time would give 17:05 where the tests expect 09:05.
  return utc.addMSecs(plusMs).toTimeZone(QTimeZone(8 * 3600));
}

// Pads n with zeros to twelve decimal digits, so 90 gives 00000000-0000-4000-8000-000000000090.
// The same n gives the same id on each call, which is how one sample refers to another without
// sharing an object. A non-negative int has at most ten digits, so the text keeps its 36
// characters.
inline QString sampleID(int n) {
  return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// The root of the sample set: its id 1 is the meetingID of the other samples. One flag is true and
// the other false, so the tests can check both stored forms. The end lies 3600000 ms, one hour,
// after the start. byDefault stands in for a name that C++ reserves; its stored text is "default".
// As in each sample here, designated initializers must follow the order in which the record
// declares its fields, and a field left out takes its default without an error.
inline MeetingRecord sampleMeeting() {
  return MeetingRecord{.id = sampleID(1),
                       .createdAt = sampleInstant(),
                       .updatedAt = sampleInstant(1000),
                       .deletedAt = std::nullopt,
                       .deviceID = QStringLiteral("DEVICE-A"),
                       .title = QStringLiteral("会议 2025-03-07 17:05"),
                       .startedAt = sampleInstant(),
                       .endedAt = sampleInstant(3600000),
                       .captureMode = CaptureMode::micAndSystem,
                       .status = MeetingStatus::finishing,
                       .providerConfigID = sampleID(90),
                       .outlineEnabled = true,
                       .projectID = ProjectRecord::uncategorizedID(),
                       .useLibrary = false,
                       .source = MeetingSource::recording,
                       .titleSource = MeetingTitleSource::byDefault};
}

// Covers a fractional double next to an integer: 44100.5 would lose its half if it passed through
// an integer, yet it is exact in binary, so it can be compared with plain equality. durationMs is
// absent while purgedAt, two hours after creation, is present, which gives one optional of each
// kind.
inline RecordingRecord sampleRecording() {
  return RecordingRecord{.id = sampleID(2),
                         .createdAt = sampleInstant(),
                         .updatedAt = sampleInstant(),
                         .deletedAt = std::nullopt,
                         .deviceID = QStringLiteral("DEVICE-A"),
                         .meetingID = sampleID(1),
                         .track = Track::system,
                         .relativePath = QStringLiteral("meetings/%1/system.caf").arg(sampleID(1)),
                         .sampleRate = 44100.5,
                         .channelCount = 2,
                         .durationMs = std::nullopt,
                         .purgedAt = sampleInstant(7200000)};
}

// A failed chunk, so the optional error category and message are both filled. The span from 12340
// to 12345 is only 5 ms, short enough to show whether a duration in seconds keeps its fraction.
// The 0007 in the path is typed by hand to match index 7, so change the two together.
inline AudioChunkRecord sampleChunk() {
  return AudioChunkRecord{.id = sampleID(3),
                          .createdAt = sampleInstant(),
                          .updatedAt = sampleInstant(500),
                          .deletedAt = std::nullopt,
                          .deviceID = QStringLiteral("DEVICE-A"),
                          .meetingID = sampleID(1),
                          .recordingID = sampleID(2),
                          .track = Track::system,
                          .index = 7,
                          .startMs = 12340,
                          .endMs = 12345,
                          .relativePath =
                              QStringLiteral("meetings/%1/chunks/system-0007.wav").arg(sampleID(1)),
                          .status = ChunkStatus::failed,
                          .attempts = 3,
                          .lastErrorCategory = ProviderErrorCategory::quotaExceeded,
                          .lastErrorMessage = QStringLiteral("额度已用完"),
                          .audioDeletedAt = std::nullopt};
}

// Takes its track and time span from sampleChunk, which it names through chunkID. rawText starts
// with a space, has one inside and ends with a newline, so a round trip that trimmed or tidied
// text would no longer compare equal.
inline SegmentRecord sampleSegment() {
  return SegmentRecord{.id = sampleID(4),
                       .createdAt = sampleInstant(),
                       .updatedAt = sampleInstant(),
                       .deletedAt = std::nullopt,
                       .deviceID = QStringLiteral("DEVICE-A"),
                       .meetingID = sampleID(1),
                       .chunkID = sampleID(3),
                       .track = Track::system,
                       .speakerLabel = QStringLiteral("对方"),
                       .startMs = 12340,
                       .endMs = 12345,
                       .text = QStringLiteral("大家好"),
                       .rawText = QStringLiteral(" 大家 好\n")};
}

// Its id 90 is the one that sampleMeeting holds as providerConfigID. The raw string keeps the
// backslashes, so fieldsJSON holds slashes in their escaped JSON form. That is valid JSON, but
// parsing and writing it again could drop the backslashes, so the record must carry this text
// unchanged to read back equal.
inline ProviderConfigRecord sampleProviderConfig() {
  return ProviderConfigRecord{
      .id = sampleID(90),
      .createdAt = sampleInstant(),
      .updatedAt = sampleInstant(),
      .deletedAt = std::nullopt,
      .deviceID = QStringLiteral("DEVICE-A"),
      .descriptorID = QStringLiteral("openai-compatible"),
      .presetID = std::nullopt,
      .displayName = QStringLiteral("语音转写"),
      .fieldsJSON = QStringLiteral(R"({"endpoint":"https:\/\/api.example.com\/v1","model":"w-1"})"),
      .isDefault = true,
      .kind = ProviderKind::asr};
}

// otherAudioApp is chosen because its stored text, other_app, differs from the enumerator's name,
// so a coder that wrote the name would be noticed. The duration 12.5 is in seconds, while the
// position 65000 is in milliseconds, one minute and five seconds in.
inline MeetingInterruptionRecord sampleInterruption() {
  return MeetingInterruptionRecord{.id = sampleID(5),
                                   .createdAt = sampleInstant(),
                                   .updatedAt = sampleInstant(),
                                   .deletedAt = std::nullopt,
                                   .deviceID = QStringLiteral("DEVICE-A"),
                                   .meetingID = sampleID(1),
                                   .atMs = 65000,
                                   .durationSeconds = 12.5,
                                   .reason = InterruptionReason::otherAudioApp};
}

inline ProjectRecord sampleProject() {
  return ProjectRecord{.id = sampleID(10),
                       .createdAt = sampleInstant(),
                       .updatedAt = sampleInstant(),
                       .deletedAt = std::nullopt,
                       .deviceID = QStringLiteral("DEVICE-A"),
                       .name = QStringLiteral("发布计划"),
                       .note = QString(),
                       .isSystem = false};
}

// The two aliases are in a fixed order that the stored JSON list must keep. The role holds a
// slash, a character that JSON writers may escape; as a plain text column it must stay as it is.
// organization is empty rather than absent and must be stored as empty text, not as NULL.
inline PersonRecord samplePerson() {
  return PersonRecord{.id = sampleID(11),
                      .createdAt = sampleInstant(),
                      .updatedAt = sampleInstant(),
                      .deletedAt = std::nullopt,
                      .deviceID = QStringLiteral("DEVICE-A"),
                      .projectID = sampleID(10),
                      .name = QStringLiteral("王伟"),
                      .aliases = {QStringLiteral("王总"), QStringLiteral("老王")},
                      .role = QStringLiteral("产品/运营"),
                      .organization = QString(),
                      .note = QString()};
}

// Links sampleMeeting and samplePerson by their ids 1 and 11, so both must keep these numbers for
// the link to hold.
inline PersonMentionRecord sampleMention() {
  return PersonMentionRecord{.id = sampleID(12),
                             .createdAt = sampleInstant(),
                             .updatedAt = sampleInstant(),
                             .deletedAt = std::nullopt,
                             .deviceID = QStringLiteral("DEVICE-A"),
                             .personID = sampleID(11),
                             .meetingID = sampleID(1),
                             .origin = MentionOrigin::review};
}

// key and name differ only by a space, so a mix-up of the two columns shows when the record is
// compared.
inline PersonIgnoreRecord sampleIgnore() {
  return PersonIgnoreRecord{.id = sampleID(13),
                            .createdAt = sampleInstant(),
                            .updatedAt = sampleInstant(),
                            .deletedAt = std::nullopt,
                            .deviceID = QStringLiteral("DEVICE-A"),
                            .projectID = sampleID(10),
                            .key = QStringLiteral("张三"),
                            .name = QStringLiteral("张 三")};
}

inline TodoRecord sampleTodo() {
  return TodoRecord{
      .id = sampleID(14),
      .createdAt = sampleInstant(),
      .updatedAt = sampleInstant(),
      .deletedAt = std::nullopt,
      .deviceID = QStringLiteral("DEVICE-A"),
      .projectID = sampleID(10),
      .task = QStringLiteral("准备发布会"),
      .ownerText = QStringLiteral("王总"),
      .ownerPersonID = sampleID(11),
      .dueText = QStringLiteral("下周五"),
      .status = TodoStatus::done,
      .completedAt = sampleInstant(86400000),
      .subtasks = {{QStringLiteral("订会议室"), false}, {QStringLiteral("发通知"), true}},
      .note = QString(),
      .sourceMeetingID = sampleID(1),
      .sourceTimeText = QStringLiteral("12:34")};
}

// A global rule without a project. isGlobal is true and enabled is false, so a swap of the two
// flags would not go unnoticed.
inline CorrectionRuleRecord sampleCorrectionRule() {
  return CorrectionRuleRecord{.id = sampleID(16),
                              .createdAt = sampleInstant(),
                              .updatedAt = sampleInstant(),
                              .deletedAt = std::nullopt,
                              .deviceID = QStringLiteral("DEVICE-A"),
                              .projectID = std::nullopt,
                              .isGlobal = true,
                              .fromText = QStringLiteral("科洛奎"),
                              .toText = QStringLiteral("Colloquay"),
                              .enabled = false,
                              .sourceMeetingID = std::nullopt};
}

// A failed job with an error text but without a note version or provider. The two absent ids must
// come back absent, while modelName is an empty text and not a missing one.
inline SedimentJobRecord sampleSedimentJob() {
  return SedimentJobRecord{.id = sampleID(17),
                           .createdAt = sampleInstant(),
                           .updatedAt = sampleInstant(),
                           .deletedAt = std::nullopt,
                           .deviceID = QStringLiteral("DEVICE-A"),
                           .meetingID = sampleID(1),
                           .status = SedimentJobStatus::failed,
                           .noteVersionID = std::nullopt,
                           .providerConfigID = std::nullopt,
                           .modelName = QString(),
                           .lastError = QStringLiteral("没有找到纪要")};
}

// Leaves sourceMeetingID absent while sourceTimeText is filled, so the two source fields are seen
// to be read independently. The tags are an ordered list, like the aliases of samplePerson.
inline LearningCardRecord sampleLearningCard() {
  return LearningCardRecord{.id = sampleID(15),
                            .createdAt = sampleInstant(),
                            .updatedAt = sampleInstant(),
                            .deletedAt = std::nullopt,
                            .deviceID = QStringLiteral("DEVICE-A"),
                            .projectID = sampleID(10),
                            .type = LearningCardType::opinion,
                            .title = QStringLiteral("先对齐再推进"),
                            .summary = QStringLiteral("每次评审前先对齐目标。"),
                            .holder = QStringLiteral("王总"),
                            .reusableLine = QString(),
                            .tags = {QStringLiteral("复盘"), QStringLiteral("流程")},
                            .sourceMeetingID = std::nullopt,
                            .sourceTimeText = QStringLiteral("05:10")};
}

// Global like sampleCorrectionRule, but with a source meeting, so projectID and sourceMeetingID
// differ in whether they are present.
inline HotwordRecord sampleHotword() {
  return HotwordRecord{.id = sampleID(18),
                       .createdAt = sampleInstant(),
                       .updatedAt = sampleInstant(),
                       .deletedAt = std::nullopt,
                       .deviceID = QStringLiteral("DEVICE-A"),
                       .projectID = std::nullopt,
                       .isGlobal = true,
                       .category = HotwordCategory::brands,
                       .term = QStringLiteral("Colloquay"),
                       .sourceMeetingID = sampleID(1)};
}

// kind, stableKey and payload all describe the same hotword and are set by hand: the key joins the
// category and the lower-case term as brands:colloquay. Change them together. The decision falls
// 2000 ms after creation, at the same instant as updatedAt. The list of matched persons is empty,
// which covers a list without entries.
inline SedimentCandidateRecord sampleCandidate() {
  return SedimentCandidateRecord{.id = sampleID(19),
                                 .createdAt = sampleInstant(),
                                 .updatedAt = sampleInstant(2000),
                                 .deletedAt = std::nullopt,
                                 .deviceID = QStringLiteral("DEVICE-A"),
                                 .meetingID = sampleID(1),
                                 .kind = SedimentGroup::hotword,
                                 .stableKey = QStringLiteral("brands:colloquay"),
                                 .payload = SedimentPayload{HotwordCandidate{
                                     HotwordCategory::brands, QStringLiteral("Colloquay")}},
                                 .status = CandidateStatus::kept,
                                 .decidedAt = sampleInstant(2000),
                                 .matchedPersonIDs = {}};
}

} // namespace tov::test
