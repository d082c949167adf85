#pragma once

#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovStore/Records/Record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tov {

// A learning card of a project's library. Its type is stored as the type's Chinese text.
struct LearningCardRecord {
  QString id;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;
  QString deviceID;
  QString projectID;
  LearningCardType type;
  QString title;
  QString summary;
  QString holder;                          // whose view the card records; empty when none
  QString reusableLine;                    // a sentence to reuse verbatim; empty when none
  QStringList tags;                        // a JSON array of strings, "[]" when none
  std::optional<QString> sourceMeetingID;  // the meeting it was kept from
  QString sourceTimeText;

  static constexpr const char* table = "learningCard";
  static constexpr auto fields() {
    using R = LearningCardRecord;
    return std::tuple_cat(
        commonFields<R>(),
        std::tuple{Field{"projectID", &R::projectID}, Field{"type", &R::type},
                   Field{"title", &R::title}, Field{"summary", &R::summary},
                   Field{"holder", &R::holder}, Field{"reusableLine", &R::reusableLine},
                   Field{"tags", &R::tags}, Field{"sourceMeetingID", &R::sourceMeetingID},
                   Field{"sourceTimeText", &R::sourceTimeText}});
  }
  friend bool operator==(const LearningCardRecord&, const LearningCardRecord&) = default;
};

} // namespace tov
