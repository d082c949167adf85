#pragma once

// The value types that AppDatabase's operations take and return, declared only; include a
// type's own header (TovStore/Records, TovStore/Values, TovCore) to use it.
namespace tov {

class CredentialStore;
class DatabasePool;
class Migrator;
class ProviderError;
class TableDefinition;

// Meetings and their audio.
struct AudioChunkRecord;
struct AudioFormatSpec;
struct ImportedMeetingDraft;
struct MeetingAudio;
struct MeetingDraft;
struct MeetingInterruptionRecord;
struct MeetingRecord;
struct MeetingSnapshot;
struct RecordingRecord;
struct SegmentDraft;
enum class InterruptionReason;
enum class MeetingTitleSource;
enum class Track;

// Projects and their library.
struct CorrectionRuleRecord;
struct HotwordRecord;
struct LearningCardRecord;
struct LibraryCounts;
struct LibraryPerson;
struct PersonRecord;
struct ProjectLibrary;
struct ProjectRecord;
struct SedimentLibraryIndex;
struct TodoRecord;
struct TodoSubtask;
struct VocabularySource;
enum class HotwordCategory;
enum class LearningCardType;
enum class LibraryTable;
enum class MentionOrigin;

// Notes and outline.
struct BriefingJobState;
struct MeetingNotes;
struct NoteVersionDraft;
struct NoteVersionRecord;
struct OutlineNode;
struct OutlineState;
struct StoredBriefingJob;
struct StoredOutline;
enum class BriefingTrigger;
enum class NoteBadge;
enum class NoteSource;
enum class OutlineStatus;

// Knowledge and text replacement.
struct LibrarySyncRules;
struct MeetingSediment;
struct PersonCandidate;
struct ReplacementRule;
struct ReplacementUndo;
struct SedimentExtraction;
struct SedimentJobRecord;
struct SedimentPayload;
struct SedimentUndo;
struct SyncTexts;
enum class SedimentJobStatus;

// Search, settings, providers and prompt templates.
struct MeetingSearchHit;
struct PromptCustomization;
struct PromptTemplateRecord;
struct PromptTemplateText;
struct ProviderConfigRecord;
struct ProviderDescriptor;
struct ResolvedProviderConfig;
struct SearchQuery;
struct SearchResults;
enum class MeetingSearchScope;
enum class OutputLanguage;
enum class PromptKind;
enum class PromptMode;
enum class ProviderKind;

} // namespace tov
