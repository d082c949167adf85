#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

// What the outline runner is doing for a meeting.
class OutlineActivity {
public:
  enum class Kind { draining, retrying, organizing };

  // A drain round for batch `batchNumber` is asking the model.
  [[nodiscard]] static OutlineActivity draining(std::int64_t batchNumber) {
    return {Kind::draining, batchNumber, {}};
  }
  // A live round failed; the next one is not due before `until`.
  [[nodiscard]] static OutlineActivity retrying(QDateTime until) {
    return {Kind::retrying, 0, std::move(until)};
  }
  // A live round is asking the model.
  [[nodiscard]] static OutlineActivity organizing() { return {Kind::organizing, 0, {}}; }

  [[nodiscard]] Kind kind() const { return m_kind; }
  // The batch of draining; 0 otherwise.
  [[nodiscard]] std::int64_t batchNumber() const { return m_batchNumber; }
  // The date of retrying; invalid otherwise.
  [[nodiscard]] const QDateTime& until() const { return m_until; }

  friend bool operator==(const OutlineActivity&, const OutlineActivity&) = default;

private:
  OutlineActivity(Kind kind, std::int64_t batchNumber, QDateTime until)
      : m_kind(kind), m_batchNumber(batchNumber), m_until(std::move(until)) {}

  Kind m_kind;
  std::int64_t m_batchNumber;
  QDateTime m_until;
};

// One value of the outline runner's activity stream: none when it does nothing for the
// meeting now.
struct OutlineActivityUpdate {
  QString meetingID;
  std::optional<OutlineActivity> activity;

  friend bool operator==(const OutlineActivityUpdate&, const OutlineActivityUpdate&) = default;
};

} // namespace tov
