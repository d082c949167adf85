#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

class OutlineActivity;
struct MeetingSnapshot;
struct StoredOutline;

// Where a meeting's outline stands, as the outline tab shows it: its header line, the title
// of its empty placeholder and the buttons it offers follow from it. Pure; main thread.
class OutlinePanelMode {
public:
  enum class Kind {
    working,               // the runner organizes, or is about to: `text` says what
    partial,               // something is left: `covered`, `total` and maybe `reason`
    waitingTranscription,  // nothing to organize yet while transcription goes on
    noContent,             // the meeting is over without transcript text
    noLLMConfig,           // no outline and no language-model service
    notGenerated,          // no outline, a language-model service exists
    complete,              // the whole transcript is in the outline
  };

  [[nodiscard]] static OutlinePanelMode working(QString text) {
    return OutlinePanelMode(Kind::working, std::move(text), 0, 0, std::nullopt);
  }
  [[nodiscard]] static OutlinePanelMode partial(std::int64_t covered, std::int64_t total,
                                                std::optional<QString> reason) {
    return OutlinePanelMode(Kind::partial, {}, covered, total, std::move(reason));
  }
  [[nodiscard]] static OutlinePanelMode of(Kind kind) {
    return OutlinePanelMode(kind, {}, 0, 0, std::nullopt);
  }

  // The tab's mode from the meeting's snapshot, its stored outline, the runner's activity
  // for it (retrying counts as none) and the number of language-model services.
  [[nodiscard]] static OutlinePanelMode make(const MeetingSnapshot& snapshot,
                                             const std::optional<StoredOutline>& outline,
                                             const std::optional<OutlineActivity>& activity,
                                             qsizetype languageModelCount);

  [[nodiscard]] Kind kind() const { return m_kind; }
  [[nodiscard]] const QString& text() const { return m_text; }
  [[nodiscard]] std::int64_t covered() const { return m_covered; }
  [[nodiscard]] std::int64_t total() const { return m_total; }
  [[nodiscard]] const std::optional<QString>& reason() const { return m_reason; }

  // The tab's header line.
  [[nodiscard]] QString statusText() const;
  // The title of the tab's placeholder while there are no topics.
  [[nodiscard]] QString emptyTitle() const;
  // Whether the header's line says more than that title, over which it then stands: how far
  // the outline got and why it stopped, the batch being organized or a wait for it, or that
  // it covers the whole transcript. Otherwise it would say the same a second time.
  [[nodiscard]] bool headerAddsToPlaceholder() const;

  friend bool operator==(const OutlinePanelMode&, const OutlinePanelMode&) = default;

private:
  OutlinePanelMode(Kind kind, QString text, std::int64_t covered, std::int64_t total,
                   std::optional<QString> reason)
      : m_kind(kind), m_text(std::move(text)), m_covered(covered), m_total(total),
        m_reason(std::move(reason)) {}

  Kind m_kind;
  QString m_text;
  std::int64_t m_covered;
  std::int64_t m_total;
  std::optional<QString> m_reason;
};

} // namespace tov
