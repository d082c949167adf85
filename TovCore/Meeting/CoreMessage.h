#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace tov {

// The status messages that notes jobs and outline runs store as plain text. The stored
// Chinese text is read back with parseMessage(), so the wording here is a stored format.
class CoreMessage {
public:
  enum class Kind {
    partFailed,
    consolidationFailed,
    runInterrupted,
    consolidationInterrupted,
    cancelled,
    noVisibleContent,
    partNoVisibleContent,
    partTruncated,
    consolidationNoVisibleContent,
    consolidationTruncated,
    outlineUnparseable,
  };

  // `completed` parts finished of `total`; `part` is the 1-based number of the failed part.
  [[nodiscard]] static CoreMessage partFailed(std::int64_t completed, std::int64_t total,
                                              std::int64_t part, QString detail);
  [[nodiscard]] static CoreMessage consolidationFailed(QString detail);
  [[nodiscard]] static CoreMessage runInterrupted() { return CoreMessage(Kind::runInterrupted); }
  [[nodiscard]] static CoreMessage consolidationInterrupted() {
    return CoreMessage(Kind::consolidationInterrupted);
  }
  [[nodiscard]] static CoreMessage cancelled() { return CoreMessage(Kind::cancelled); }
  [[nodiscard]] static CoreMessage noVisibleContent() { return CoreMessage(Kind::noVisibleContent); }
  [[nodiscard]] static CoreMessage partNoVisibleContent() {
    return CoreMessage(Kind::partNoVisibleContent);
  }
  [[nodiscard]] static CoreMessage partTruncated() { return CoreMessage(Kind::partTruncated); }
  [[nodiscard]] static CoreMessage consolidationNoVisibleContent() {
    return CoreMessage(Kind::consolidationNoVisibleContent);
  }
  [[nodiscard]] static CoreMessage consolidationTruncated() {
    return CoreMessage(Kind::consolidationTruncated);
  }
  [[nodiscard]] static CoreMessage outlineUnparseable() {
    return CoreMessage(Kind::outlineUnparseable);
  }

  [[nodiscard]] Kind kind() const { return m_kind; }
  // Payload of partFailed; 0 for every other case.
  [[nodiscard]] std::int64_t completed() const { return m_completed; }
  [[nodiscard]] std::int64_t total() const { return m_total; }
  [[nodiscard]] std::int64_t part() const { return m_part; }
  // Payload of partFailed and consolidationFailed; empty for every other case.
  [[nodiscard]] const QString& detail() const { return m_detail; }

  // The stored Chinese text (never localized: it is parsed back).
  [[nodiscard]] QString text() const;
  [[nodiscard]] QString chineseText() const { return text(); }

  // The message whose stored text is exactly `text` (no trimming); nothing for any other
  // text, including part numbers that are negative, non-ASCII or beyond 64 bits.
  [[nodiscard]] static std::optional<CoreMessage> parseMessage(QStringView text);
  [[nodiscard]] static std::optional<CoreMessage> parse(QStringView text) {
    return parseMessage(text);
  }

  // Same case and equal payloads (unused payload fields are always zero or empty).
  friend bool operator==(const CoreMessage&, const CoreMessage&) = default;

private:
  explicit CoreMessage(Kind kind) : m_kind(kind) {}

  Kind m_kind;
  std::int64_t m_completed = 0;
  std::int64_t m_total = 0;
  std::int64_t m_part = 0;
  QString m_detail;
};

} // namespace tov
