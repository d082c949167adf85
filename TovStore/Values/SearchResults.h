#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// What the search field finds: meetings, by where in them the text occurs, and the library's
// todos, learning cards and people.
namespace tov {

// Which meeting texts are searched; the library is searched under both.
enum class MeetingSearchScope {
  all,                 // title, current notes, outline and transcript
  titleAndTranscript,  // title and transcript only
};

// Where in a meeting the text was found.
struct SearchHitPlace {
  enum class Kind { transcript, title, note, outline };

  Kind kind = Kind::title;
  // Transcript hits only: the start of the earliest matching segment, in milliseconds from
  // the meeting's start; 0 for the other kinds.
  std::int64_t startMs = 0;

  [[nodiscard]] static SearchHitPlace transcript(std::int64_t startMs) {
    return {Kind::transcript, startMs};
  }
  [[nodiscard]] static SearchHitPlace title() { return {Kind::title, 0}; }
  [[nodiscard]] static SearchHitPlace note() { return {Kind::note, 0}; }
  [[nodiscard]] static SearchHitPlace outline() { return {Kind::outline, 0}; }

  friend bool operator==(const SearchHitPlace&, const SearchHitPlace&) = default;
};

// One meeting found, once, at the first place that holds the text (title, notes, outline,
// transcript, in this order).
struct MeetingSearchHit {
  QString meetingID;
  QString title;
  QString projectID;
  QString projectName;
  QDateTime startedAt;
  SearchHitPlace place;
  QString snippet;  // one line around the match

  friend bool operator==(const MeetingSearchHit&, const MeetingSearchHit&) = default;
};

enum class LibrarySearchKind { person, todo, card };

// One library item found.
struct LibrarySearchHit {
  LibrarySearchKind kind = LibrarySearchKind::todo;
  QString id;  // of the todo, card or person
  QString projectID;
  QString projectName;
  QString title;     // a todo's task, a card's title, a person's name
  QString subtitle;  // a todo's owner text, a card's type as stored, a person's role
  QString snippet;
  QDateTime updatedAt;

  friend bool operator==(const LibrarySearchHit&, const LibrarySearchHit&) = default;
};

// At most 20 hits per list. Meetings: the most recently started first (ties by id,
// descending). Library lists: the most recently updated first (ties by id, ascending).
struct SearchResults {
  QList<MeetingSearchHit> meetings;
  QList<LibrarySearchHit> todos;
  QList<LibrarySearchHit> cards;
  QList<LibrarySearchHit> people;

  [[nodiscard]] bool isEmpty() const {
    return meetings.isEmpty() && todos.isEmpty() && cards.isEmpty() && people.isEmpty();
  }

  friend bool operator==(const SearchResults&, const SearchResults&) = default;
};

// A search text made ready for the statements: trimmed of white space and line breaks, and
// as the LIKE pattern that finds it anywhere ("%text%", with "\", "%" and "_" escaped by a
// backslash when it holds any of them).
struct SearchQuery {
  QString text;     // trimmed, unescaped: what snippets look for
  QString pattern;  // bound to "LIKE ?"
  bool escaped = false;  // the statements need "ESCAPE '\'"

  // Nothing for a text that is empty once trimmed: such a search finds nothing.
  [[nodiscard]] static std::optional<SearchQuery> prepare(QStringView text);

  friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

} // namespace tov
