#pragma once

#include "TovCore/Support/StoredText.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The people of a project's library, the meetings they occur in, and the names knowledge
// extraction no longer offers as new people.
namespace tov {

struct PersonRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString projectID;
  QString name;         // trimmed, never empty
  QStringList aliases;  // in the order given; a JSON array of strings, "[]" when none
  QString role;
  QString organization;
  QString note;

  static constexpr const char* table = "person";
  static constexpr auto fields() {
    using R = PersonRecord;
    return std::tuple_cat(commonFields<R>(),
                          std::tuple{Field{"projectID", &R::projectID}, Field{"name", &R::name},
                                     Field{"aliases", &R::aliases}, Field{"role", &R::role},
                                     Field{"organization", &R::organization},
                                     Field{"note", &R::note}});
  }
  friend bool operator==(const PersonRecord&, const PersonRecord&) = default;
};

// How a person came to be linked with a meeting.
enum class MentionOrigin { review, manual };

template <>
struct StoredCases<MentionOrigin> {
  static constexpr std::array cases{StoredCase{MentionOrigin::review, u"review"},
                                    StoredCase{MentionOrigin::manual, u"manual"}};
};

// A person occurs in a meeting; at most one row per person and meeting.
struct PersonMentionRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString personID;
  QString meetingID;
  MentionOrigin origin;

  static constexpr const char* table = "personMention";
  static constexpr auto fields() {
    using R = PersonMentionRecord;
    return std::tuple_cat(commonFields<R>(), std::tuple{Field{"personID", &R::personID},
                                                        Field{"meetingID", &R::meetingID},
                                                        Field{"origin", &R::origin}});
  }
  friend bool operator==(const PersonMentionRecord&, const PersonMentionRecord&) = default;
};

// A name the project's knowledge extraction ignores; at most one row per project and key.
struct PersonIgnoreRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString projectID;
  QString key;   // the normalized name, never empty
  QString name;  // as the suggestion spelled it

  static constexpr const char* table = "personIgnore";
  static constexpr auto fields() {
    using R = PersonIgnoreRecord;
    return std::tuple_cat(commonFields<R>(),
                          std::tuple{Field{"projectID", &R::projectID}, Field{"key", &R::key},
                                     Field{"name", &R::name}});
  }
  friend bool operator==(const PersonIgnoreRecord&, const PersonIgnoreRecord&) = default;
};

} // namespace tov
