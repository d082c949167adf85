#pragma once

#include "TovCore/Support/MonotonicClock.h"

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace tov {

class ASRProvider;
class LLMProvider;
class ProviderError;

// One real request to a freshly built service, turned into the one-line result a form shows
// ("✅" on success, "❌" on failure). Nothing is stored.
namespace ConnectionTester {

// Both tests race their request against `limit` on `clock`; when the limit passes first the
// request is cancelled and the time-out text names the limit's whole seconds. They resume on
// the calling thread, which must run a Qt event loop, only after the request has ended, and
// never throw.
[[nodiscard]] QCoro::Task<QString> testLLM(std::shared_ptr<LLMProvider> provider,
                                           std::chrono::milliseconds limit,
                                           const MonotonicClock& clock = MonotonicClock::steady());
// Sends one second of silence in the provider's preferred format; any transcript, an empty
// one included, is success.
[[nodiscard]] QCoro::Task<QString> testASR(std::shared_ptr<ASRProvider> provider,
                                           std::chrono::milliseconds limit,
                                           const MonotonicClock& clock = MonotonicClock::steady());

[[nodiscard]] QString failureText(const ProviderError& error);

// A canonical PCM WAV file of `seconds` of silence: a 44-byte header, then zero bytes. Empty
// for a format its header fields cannot hold.
[[nodiscard]] QByteArray silentWAV(int channels, int bitsPerSample, double seconds,
                                   double sampleRate);

} // namespace ConnectionTester

} // namespace tov
