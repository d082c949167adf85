#pragma once

// Internal to TovProviders: one HTTP request of a cloud provider, read as it arrives.

#include "TovCore/Support/CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QNetworkReply;

namespace tov {

class HttpSession;

// Whether an API key may be sent to `url`: always over https; over http only to this
// machine (the name "localhost" or a literal loopback address), so that a key never crosses
// the network in clear text.
[[nodiscard]] bool keyMayTravelTo(const QUrl& url);

// One POST through the calling thread's manager of a session. Every wait resumes on the
// calling thread, which must run an event loop. Cancelling the token aborts the request at
// once (the socket is closed) and the pending wait throws CancelledError. Transport failures
// throw ProviderError with the API key masked in the description.
class HttpExchange {
public:
  struct Request {
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<QString> apiKey;  // sent as "Bearer <key>" when present and not empty
    std::chrono::milliseconds timeout{120'000};  // longest wait for the next data
  };

  // What a failure while reading the body does.
  enum class BodyFailure {
    raise,        // throw it
    endsTheBody,  // keep what arrived and treat it as the whole body
  };
  // What a body longer than the limit does.
  enum class OverLimit {
    cut,     // keep its first `limit` bytes; reading stops there
    refuse,  // throw ProviderError (permanent) saying the answer is too large, as soon as its
             // announced length or the bytes read pass the limit, so that no more is held
  };

  HttpExchange(const HttpSession& session, CancelToken cancel);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Sends the request and waits for the response head. Throws ProviderError (permanent) for
  // a key bound for a non-loopback http address, without sending anything.
  QCoro::Task<void> send(Request request);

  [[nodiscard]] int status() const;
  // The value of a response header, absent when the response has none.
  [[nodiscard]] std::optional<QString> header(const QByteArray& name) const;

  // The next piece of the body as it arrives; absent at its end. A peer that hangs up after
  // the head ends the body when `onFailure` says so.
  QCoro::Task<std::optional<QByteArray>> nextPiece(BodyFailure onFailure);
  // The body, of at most `limit` bytes.
  QCoro::Task<QByteArray> readBody(qsizetype limit, BodyFailure onFailure, OverLimit overLimit);

private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Sends `request` and reads the whole answer of a 2xx status. Any other status throws what
// ProviderHTTPErrors::errorForStatus gives for it; transport failures and cancellation throw
// as HttpExchange does.
[[nodiscard]] QCoro::Task<QByteArray> postForSuccessBody(const HttpSession& session,
                                                         HttpExchange::Request request,
                                                         CancelToken cancel);

} // namespace tov
