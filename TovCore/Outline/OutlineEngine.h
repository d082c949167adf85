#pragma once

#include "TovCore/LLM/LLMTypes.h"
#include "TovCore/Outline/OutlineModel.h"
#include "TovCore/Outline/OutlineSelector.h"
#include "TovCore/Outline/OutlineState.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"

#include <QList>
#include <QString>

#include <optional>

namespace tov {

struct OutlinePlan {
  OutlineBatch batch;
  std::optional<LLMRequest> request;  // absent when no item of the batch is new
  ResolvedOutputLanguage resolvedLanguage = ResolvedOutputLanguage::zhHans;

  friend bool operator==(const OutlinePlan&, const OutlinePlan&) = default;
};

class OutlineStepOutcome {
public:
  enum class Kind { committed, failed, rejectedNoChange };

  // The reply was read and merged: save this state.
  [[nodiscard]] static OutlineStepOutcome committed(OutlineState state) {
    return OutlineStepOutcome(Kind::committed, std::move(state), {});
  }
  // Nothing readable: the state stays as it was.
  [[nodiscard]] static OutlineStepOutcome failed(QString message) {
    return OutlineStepOutcome(Kind::failed, {}, std::move(message));
  }
  // The reply added nothing although enough new text was sent: the state stays.
  [[nodiscard]] static OutlineStepOutcome rejectedNoChange() {
    return OutlineStepOutcome(Kind::rejectedNoChange, {}, {});
  }

  [[nodiscard]] Kind kind() const { return m_kind; }
  // The new state of committed; empty for the other kinds.
  [[nodiscard]] const OutlineState& state() const { return m_state; }
  // The message of failed; empty for the other kinds.
  [[nodiscard]] const QString& message() const { return m_message; }

  friend bool operator==(const OutlineStepOutcome&, const OutlineStepOutcome&) = default;

private:
  OutlineStepOutcome(Kind kind, OutlineState state, QString message)
      : m_kind(kind), m_state(std::move(state)), m_message(std::move(message)) {}

  Kind m_kind;
  OutlineState m_state;
  QString m_message;
};

// The pure core of one outline step, split around the model call: plan() before it,
// apply() after it, acknowledge() when the plan had nothing to send. Keeps no state; none
// of them throws.
namespace OutlineEngine {

// "模型返回的大纲格式无法识别", the stored text of an unreadable reply.
[[nodiscard]] QString unparseableMessage();

// No plan when there is nothing to send and nothing to acknowledge. A fixed language
// setting wins over the state's; with the setting automatic the state's language is kept
// once set, so a meeting's outline stays in one language.
[[nodiscard]] std::optional<OutlinePlan> plan(const QList<OutlineSegment>& segments,
                                              const OutlineState& state, OutlineRunMode mode,
                                              const std::optional<PromptCustomization>& customization,
                                              OutputLanguage outputLanguage);

// Marks the batch's identifiers processed; fills the language only when none is stored.
[[nodiscard]] OutlineState acknowledge(const OutlinePlan& plan, const OutlineState& state);

// `state` must be the one the plan was made from; `noChangeStrikes` counts the no-change
// rejections the meeting has had (kept by the runner).
[[nodiscard]] OutlineStepOutcome apply(const QString& reply, const OutlinePlan& plan,
                                       const OutlineState& state, OutlineRunMode mode,
                                       int noChangeStrikes);

} // namespace OutlineEngine

} // namespace tov
