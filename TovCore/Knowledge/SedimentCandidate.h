#pragma once

#include "TovCore/Support/Json.h"
#include "TovCore/Support/StoredText.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The knowledge ("沉淀") candidates a meeting's notes yield: people, todos, learning cards,
// hotwords and correction rules. Their JSON forms are stored in candidate rows and
// decoded by the review; every key is written and every key is required.
namespace tov {

enum class SedimentGroup { person, todo, card, hotword, correction };
enum class HotwordCategory { people, brands, projects, terms, other };
// Stored as the Chinese names the user sees, never as the enumerator names; the card of
// a concept is `conceptCard` because `concept` is a keyword.
enum class LearningCardType { conceptCard, mechanism, caseStudy, qa, followUp, opinion };

template <>
struct StoredCases<SedimentGroup> {
  static constexpr std::array cases{StoredCase{SedimentGroup::person, u"person"},
                                    StoredCase{SedimentGroup::todo, u"todo"},
                                    StoredCase{SedimentGroup::card, u"card"},
                                    StoredCase{SedimentGroup::hotword, u"hotword"},
                                    StoredCase{SedimentGroup::correction, u"correction"}};
};
template <>
struct StoredCases<HotwordCategory> {
  static constexpr std::array cases{StoredCase{HotwordCategory::people, u"people"},
                                    StoredCase{HotwordCategory::brands, u"brands"},
                                    StoredCase{HotwordCategory::projects, u"projects"},
                                    StoredCase{HotwordCategory::terms, u"terms"},
                                    StoredCase{HotwordCategory::other, u"other"}};
};
template <>
struct StoredCases<LearningCardType> {
  static constexpr std::array cases{StoredCase{LearningCardType::conceptCard, u"概念"},
                                    StoredCase{LearningCardType::mechanism, u"机制"},
                                    StoredCase{LearningCardType::caseStudy, u"案例"},
                                    StoredCase{LearningCardType::qa, u"问答"},
                                    StoredCase{LearningCardType::followUp, u"追问"},
                                    StoredCase{LearningCardType::opinion, u"观点"}};
};

// The categories a user may file a term under: every one but people, in case order.
[[nodiscard]] QList<HotwordCategory> selectableHotwordCategories();
// "人名", "品牌", "项目", "术语", "其他".
[[nodiscard]] QString displayName(HotwordCategory category);
// The tolerant reading of a card type written by a language model: a raw value after
// trimming spaces and tabs, "QA" or "Q&A" in any case, and concept for anything else.
[[nodiscard]] LearningCardType learningCardTypeFrom(QStringView text);

struct PersonCandidate {
  QString name;
  QStringList aliases;
  QString role;
  QString organization;
  QString note;
  QStringList evidence;

  friend bool operator==(const PersonCandidate&, const PersonCandidate&) = default;
};

struct TodoCandidate {
  QString task;
  QString owner;       // as written; empty when it cannot be told
  QString due;         // as written; empty when it cannot be told
  QString sourceTime;  // a point of the meeting such as "12:34"; empty when none
  QString note;
  QStringList subtasks;  // in the order of execution

  friend bool operator==(const TodoCandidate&, const TodoCandidate&) = default;
};

struct CardCandidate {
  LearningCardType type = LearningCardType::conceptCard;
  QString title;
  QString summary;
  QString holder;  // whose opinion, for opinion cards only
  QString sourceTime;
  QStringList tags;
  QString reusableLine;

  friend bool operator==(const CardCandidate&, const CardCandidate&) = default;
};

struct HotwordCandidate {
  HotwordCategory category = HotwordCategory::terms;
  QString term;

  friend bool operator==(const HotwordCandidate&, const HotwordCandidate&) = default;
};

struct CorrectionCandidate {
  QString from;  // the wrong form, as the transcription writes it
  QString to;    // the standard form

  friend bool operator==(const CorrectionCandidate&, const CorrectionCandidate&) = default;
};

// Decoding throws json::JsonError naming the missing key or the wrong value. Keys that are
// not fields are ignored.
void to_json(json::Json& j, const PersonCandidate& candidate);
void from_json(const json::Json& j, PersonCandidate& candidate);
void to_json(json::Json& j, const TodoCandidate& candidate);
void from_json(const json::Json& j, TodoCandidate& candidate);
void to_json(json::Json& j, const CardCandidate& candidate);
void from_json(const json::Json& j, CardCandidate& candidate);
void to_json(json::Json& j, const HotwordCandidate& candidate);
void from_json(const json::Json& j, HotwordCandidate& candidate);
void to_json(json::Json& j, const CorrectionCandidate& candidate);
void from_json(const json::Json& j, CorrectionCandidate& candidate);

} // namespace tov
