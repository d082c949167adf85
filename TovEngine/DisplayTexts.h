#pragma once

#include <QString>

#include <functional>

namespace tov {

enum class CleanupBlocker;
enum class DetailLevel;
enum class HotwordCategory;
enum class LearningCardType;
enum class NoteForm;
enum class NoteSource;
enum class OutputLanguage;
enum class RetentionPolicy;
enum class Track;
struct ProjectRecord;

// The labels the views show for the shared enumerations, looked up in the current locale
// when called (the Chinese text is the translation source, the enumeration's comment its
// disambiguation).
[[nodiscard]] QString label(NoteForm form);
[[nodiscard]] QString label(DetailLevel detail);
[[nodiscard]] QString label(OutputLanguage language);
[[nodiscard]] QString label(RetentionPolicy policy);
[[nodiscard]] QString label(CleanupBlocker blocker);
[[nodiscard]] QString label(HotwordCategory category);
[[nodiscard]] QString label(LearningCardType type);
[[nodiscard]] QString label(NoteSource source);
// "麦克风" and "电脑声音".
[[nodiscard]] QString label(Track track);

// "找不到这场会议", localized: the one text of every action whose meeting is gone.
[[nodiscard]] QString meetingNotFoundText();

namespace SpeakerText {
// "我" and "对方" localized; any other stored speaker label as stored.
[[nodiscard]] QString display(const QString& storedSpeaker);
} // namespace SpeakerText

namespace CoreMessageText {
// A stored run status message in the current locale, a nested detail message too; a text
// that is no such message as stored.
[[nodiscard]] QString display(const QString& storedText);
} // namespace CoreMessageText

namespace ProjectNameText {
// The stored name of the built-in project.
[[nodiscard]] QString systemName();
[[nodiscard]] QString uncategorizedLabel();
// The label while the system project still bears its stored name; the name otherwise.
[[nodiscard]] QString displayNameIfSystem(const QString& name, bool isSystem,
                                          const std::function<QString()>& label);
[[nodiscard]] QString displayNameForID(const QString& name, const QString& projectID,
                                       const std::function<QString()>& label);
[[nodiscard]] QString displayName(const ProjectRecord& project);
} // namespace ProjectNameText

} // namespace tov
