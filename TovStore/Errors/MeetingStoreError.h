#pragma once

#include "TovCore/Support/Error.h"

#include <QString>

namespace tov {

enum class MeetingDeletionErrorCase {
  recording,  // the meeting is still being recorded
  notFound,   // no such meeting, or it is deleted
};
[[nodiscard]] QString describe(MeetingDeletionErrorCase value);
// A write on a meeting's belongings, or the meeting's deletion, that found no live meeting
// (or a meeting still recording, for a deletion).
using MeetingDeletionError = CaseError<MeetingDeletionErrorCase>;

enum class MeetingTitleErrorCase {
  empty,  // nothing is left once white space and line breaks are trimmed
};
[[nodiscard]] QString describe(MeetingTitleErrorCase value);
using MeetingTitleError = CaseError<MeetingTitleErrorCase>;

enum class ImportedMeetingErrorCase {
  invalidMeetingID,  // not an upper-case UUID; the id also names the meeting's folder
  unsafePath,        // empty, absolute, or with a ".." step out of the data folder
};
[[nodiscard]] QString describe(ImportedMeetingErrorCase value);
// An imported meeting refused before anything was stored.
using ImportedMeetingError = CaseError<ImportedMeetingErrorCase>;

} // namespace tov
