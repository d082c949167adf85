/*
 * Runs a language-model request and, when the reply is cut at its limit, asks for the rest and
 * joins the pieces into one text. A cut reply with no visible text is first asked for again with
 * thinking off, unless it was off already; then come up to maxContinuations further calls. Each
 * reply loses any unclosed reasoning before its text is used, and stitch drops what the model
 * repeated at a joint. Usage adds up over the calls that return, and cancellation is checked after
 * each of them.
 */
#include "TovCore/LLM/LLMCallDriver.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/Text.h"

#include <algorithm>

namespace tov::LLMCallDriver {

namespace {

// Counted in grapheme clusters. A shorter match may be chance, so it is kept as text rather than
// cut as a repeat.
constexpr qsizetype minimumOverlap = 16;
constexpr qsizetype maximumOverlap = 400;

// A later call's failure is reported instead of being absorbed when it is cancellation or
// a passing failure: returning the text so far as "cut at the limit" would hide it from
// the caller's retry.
bool mustReport(const ProviderError& error, const CancelToken& cancel) {
  // Cancellation comes before the category, so even an error that would be absorbed ends the run.
  if (cancel.isCancelled())
    return true;
  switch (error.category()) {
  case ProviderErrorCategory::transient:
  case ProviderErrorCategory::rateLimited:
    return true;
  case ProviderErrorCategory::authentication:
  case ProviderErrorCategory::quotaExceeded:
  case ProviderErrorCategory::invalidInput:
  case ProviderErrorCategory::permanent:
    return false;
  }
  return true;
}

QList<LLMMessage> continuationMessages(const QList<LLMMessage>& callerMessages,
                                       const QString& accumulated) {
  // Starts from the caller's messages each round, so earlier continuation turns do not pile up.
  // Without visible text there is nothing to continue from, and the last user message gets the
  // retry instruction instead.
  QList<LLMMessage> messages = callerMessages;
  if (!text::isBlank(accumulated)) {
    messages.append(LLMMessage::assistant(accumulated));
    messages.append(LLMMessage::user(continuationInstruction()));
    return messages;
  }
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->role == LLMMessage::Role::user) {
      it->content += QStringLiteral("\n\n") + emptyRetryInstruction();
      break;
    }
  }
  return messages;
}

// A reply cut inside its reasoning never brings the closing tag; the block must not pass
// for answer text. Drops everything from the first "<think>" (any case) that no
// "</think>" follows; closed blocks stay for the reply's readers to remove.
QString withoutUnclosedReasoning(QStringView reply) {
  const qsizetype lastClose = reply.lastIndexOf(u"</think>", -1, Qt::CaseInsensitive);
  // The 8 is the length of "</think>". In "<think>a</think>Hi<think>b" the last close is at 8, the
  // search starts at 16 and finds the open tag at 18, so the first 18 units stay.
  const qsizetype searchFrom = lastClose < 0 ? 0 : lastClose + 8;
  const qsizetype open = reply.indexOf(u"<think>", searchFrom, Qt::CaseInsensitive);
  return (open < 0 ? reply : reply.first(open)).toString();
}

void report(const LLMProgress& onProgress, std::int64_t count) {
  if (onProgress)
    onProgress(count);
}

} // namespace

QString continuationInstruction() {
  return QStringLiteral("你上一条回复因长度上限被截断了。请直接从断点处继续输出剩余内容、无缝衔接，不要重复任何已输出的文字、不要重新开头、不要加任何前言或结束语，直接接着写。");
}

QString emptyRetryInstruction() {
  return QStringLiteral("上一次生成因思考或输出过长被截断，且没有产生可见正文。请直接完整回答原始任务，不要提及截断，不要加前言。");
}

QString stitch(QStringView accumulated, QStringView piece) {
  if (accumulated.isEmpty())
    return piece.toString();
  if (piece.isEmpty())
    return accumulated.toString();

  // Only the last maximumOverlap characters of the accumulated text can take part.
  const QString tailWindow = text::graphemeSuffix(accumulated, maximumOverlap);
  const QString headWindow = text::graphemePrefix(piece, maximumOverlap);
  const QList<qsizetype> tailBounds = text::graphemeBoundaries(tailWindow);
  const QList<qsizetype> headBounds = text::graphemeBoundaries(headWindow);
  // The bounds include both 0 and the end, so n characters have n + 1 bounds.
  const qsizetype tailCount = tailBounds.size() - 1;
  const qsizetype headCount = headBounds.size() - 1;
  const qsizetype longest = std::min(tailCount, headCount);

  // Tries the longest overlap first, so the whole repeat goes and not just a part of it. If the
  // text ends with the 20 characters that open the piece, n = 20 matches and the piece is added
  // from its 21st character on.
  for (qsizetype n = longest; n >= minimumOverlap; --n) {
    const QStringView tail = QStringView(tailWindow).sliced(tailBounds[tailCount - n]);
    const QStringView head = QStringView(headWindow).first(headBounds[n]);
    // Canonically equal texts can differ in length, so the cut uses the head's own bounds. They
    // hold for the piece too, because the head window is its prefix.
    if (text::canonicallyEqual(tail, head))
      return accumulated.toString().append(piece.sliced(headBounds[n]));
  }
  return accumulated.toString().append(piece);
}

// The parameters are taken by value because the coroutine still uses them after it suspends.
// Errors of the first call go straight to the caller.
QCoro::Task<LLMCallResult> run(std::shared_ptr<LLMProvider> provider, LLMRequest request,
                               std::int64_t maxContinuations, LLMProgress onProgress,
                               CancelToken cancel) {
  LLMResponse reply = co_await provider->complete(request, onProgress, cancel);
  cancel.throwIfCancelled();
  QString visible = withoutUnclosedReasoning(reply.text);

  if (!reply.finishReason.isTruncated())
    co_return LLMCallResult{visible, reply.finishReason, false, reply.usage, 0};

  LLMUsage usage = reply.usage;
  ThinkingMode thinking = request.thinking;
  if (text::isBlank(visible) && thinking != ThinkingMode::off) {
    // The model spent the limit on reasoning: ask once more without it.
    std::optional<LLMResponse> retry;
    try {
      // Requests are named before co_await: g++ 12 destroys braced temporaries inside an
      // awaited expression twice.
      LLMRequest withoutReasoning = request;
      withoutReasoning.thinking = ThinkingMode::off;
      retry = co_await provider->complete(std::move(withoutReasoning), onProgress, cancel);
    } catch (const ProviderError& error) {
      // An absorbed failure leaves retry empty, and the run goes on to the continuations with the
      // caller's thinking mode.
      if (mustReport(error, cancel)) {
        cancel.throwIfCancelled();
        throw;
      }
    }
    cancel.throwIfCancelled();
    if (retry) {
      usage += retry->usage;
      visible = withoutUnclosedReasoning(retry->text);
      if (!retry->finishReason.isTruncated())
        co_return LLMCallResult{visible, retry->finishReason, false, usage, 0};
      // The continuations keep thinking off too, now that this retry has replaced the first reply.
      thinking = ThinkingMode::off;
    }
  }

  QString accumulated = visible;
  std::int64_t continuations = 0;
  while (continuations < maxContinuations) {
    // Each call's count is offset by the text so far: with 500 characters gathered, a reported 20
    // reaches the caller as 520.
    const std::int64_t before = text::graphemeCount(accumulated);
    const LLMProgress continuationProgress = [onProgress, before](std::int64_t count) {
      report(onProgress, before + count);
    };
    LLMRequest continuation = request;
    continuation.messages = continuationMessages(request.messages, accumulated);
    continuation.thinking = thinking;
    LLMResponse next;
    try {
      next = co_await provider->complete(std::move(continuation), continuationProgress, cancel);
    } catch (const ProviderError& error) {
      if (mustReport(error, cancel)) {
        // Checked before the rethrow, so a cancelled run ends as cancelled and not with the
        // provider's error.
        cancel.throwIfCancelled();
        throw;
      }
      co_return LLMCallResult{accumulated, FinishReason::length(), true, usage, continuations};
    }
    cancel.throwIfCancelled();

    usage += next.usage;
    const QString piece = text::trimmed(withoutUnclosedReasoning(next.text),
                                        text::TrimSet::whitespaceAndNewlines);
    // A blank piece brings no progress, so the loop ends early; its usage is already counted, but
    // it is no continuation.
    if (piece.isEmpty())
      break;
    accumulated = stitch(accumulated, piece);
    ++continuations;
    if (!next.finishReason.isTruncated())
      co_return LLMCallResult{accumulated, next.finishReason, false, usage, continuations};
  }
  // Also reached when maxContinuations is 0 or used up: the text so far is returned with the
  // length finish reason.
  co_return LLMCallResult{accumulated, FinishReason::length(), true, usage, continuations};
}

} // namespace tov::LLMCallDriver
