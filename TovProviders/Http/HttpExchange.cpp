#include "TovProviders/Http/HttpExchange.h"

#include "TovCore/Support/Localized.h"
#include "TovProviders/Chat/ProviderHTTPErrors.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovProviders/ProvidersLog.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <coroutine>

namespace tov {

namespace {

// Resumes the awaiting coroutine once the reply has news: bytes to read, its head, or its
// end. Resumption is queued so that the coroutine never runs inside the reply's signal
// emission (it may delete the reply).
class ReplyActivity {
public:
  explicit ReplyActivity(QNetworkReply* reply) : m_reply(reply) {}
  ~ReplyActivity() { disconnectAll(); }

  bool await_ready() const { return m_reply->bytesAvailable() > 0 || m_reply->isFinished(); }
  void await_suspend(std::coroutine_handle<> waiter) {
    const auto wake = [this, waiter] {
      if (!m_woken) {
        m_woken = true;
        disconnectAll();
        QMetaObject::invokeMethod(m_reply, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
      }
    };
    m_connections[0] = QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, wake);
    m_connections[1] = QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, wake);
    m_connections[2] = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, wake);
  }
  void await_resume() const {}

private:
  void disconnectAll() {
    for (auto& connection : m_connections)
      QObject::disconnect(connection);
  }

  QNetworkReply* m_reply;
  QMetaObject::Connection m_connections[3];
  bool m_woken = false;
};

constexpr qint64 readBufferSize = 1024 * 1024;

bool isTransportFailure(QNetworkReply::NetworkError code) {
  // Codes from 200 on stand for HTTP statuses, whose bodies are read like any other.
  return code != QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied;
}

} // namespace

bool keyMayTravelTo(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QStringLiteral("https"))
    return true;
  if (scheme != QStringLiteral("http"))
    return false;
  // Names below "localhost" may be looked up through DNS like any other; only the one name
  // the resolver answers from the hosts file and literal loopback addresses stay on this machine.
  const QString host = url.host().toLower();
  if (host == QStringLiteral("localhost"))
    return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

struct HttpExchange::State {
  const HttpSession& session;
  CancelToken cancel;
  std::optional<QString> apiKey;
  std::unique_ptr<QNetworkReply> reply;
  // Where a cancel queues its abort, made on the reply's thread. A cancel can land while the
  // exchange is busy rather than waiting (the reply's news queued ahead of it), and the
  // exchange can then end before the abort comes: deleted with the exchange, this drops the
  // abort, which would otherwise run on a freed state.
  std::unique_ptr<QObject> abortReceiver;
  CancelRegistration registration;
  // Written and read on the reply's thread only.
  bool abortedForCancel = false;

  State(const HttpSession& s, CancelToken token) : session(s), cancel(std::move(token)) {}

  ProviderError transportError() const {
    if (reply->error() == QNetworkReply::OperationCanceledError && !abortedForCancel)
      // The manager aborts a request whose data stopped for longer than its time-out.
      return ProviderHTTPErrors::errorForTransport(QNetworkReply::TimeoutError,
                                                   localized("等待服务响应超时"), apiKey);
    return ProviderHTTPErrors::errorForTransport(reply->error(), reply->errorString(), apiKey);
  }

  QCoro::Task<void> waitForActivity() {
    co_await ReplyActivity(reply.get());
    cancel.throwIfCancelled();
  }
};

HttpExchange::HttpExchange(const HttpSession& session, CancelToken cancel)
    : m_state(std::make_unique<State>(session, std::move(cancel))) {}

HttpExchange::~HttpExchange() {
  m_state->registration.reset();
  if (QNetworkReply* reply = m_state->reply.release()) {
    if (!reply->isFinished())
      reply->abort();
    reply->deleteLater();
  }
}

QCoro::Task<void> HttpExchange::send(Request request) {
  State& state = *m_state;
  state.cancel.throwIfCancelled();
  state.apiKey = request.apiKey;
  const bool sendsKey = request.apiKey && !request.apiKey->isEmpty();
  if (!request.url.isValid() || request.url.host().isEmpty())
    throw ProviderError::permanent(localized("服务地址无效：%1")
                                       .arg(ProviderHTTPErrors::masked(request.url.toString(),
                                                                       request.apiKey)));
  if (sendsKey && *request.apiKey == ResolvedProviderConfig::secretPlaceholder())
    // Built to read capabilities only: there is no key to send.
    throw ProviderError::authentication(localized("尚未读取 API Key，请求没有发出"));
  if (sendsKey && !keyMayTravelTo(request.url))
    throw ProviderError::permanent(
        localized("带 API Key 的服务地址必须使用 https（本机地址除外）"));

  QNetworkRequest networkRequest(request.url);
  networkRequest.setTransferTimeout(static_cast<int>(request.timeout.count()));
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::SameOriginRedirectPolicy);
  for (const auto& [name, value] : request.headers)
    networkRequest.setRawHeader(name, value);
  if (sendsKey)
    networkRequest.setRawHeader("Authorization", "Bearer " + request.apiKey->toUtf8());

  state.reply.reset(state.session.manager().post(networkRequest, request.body));
  QNetworkReply* reply = state.reply.get();
  // The network thread stops reading once this much waits unread, so a body is held about as
  // far as its reader took it, not as far as the service could send it. It ignores a size
  // that comes before its request runs, and reads freely until the size comes: queued here,
  // the size follows the manager's own queued start of the request, so that it holds from the
  // body's first byte however late this thread gets to see the head.
  QMetaObject::invokeMethod(
      reply, [reply] { reply->setReadBufferSize(readBufferSize); }, Qt::QueuedConnection);
  State* statePointer = m_state.get();
  state.abortReceiver = std::make_unique<QObject>();
  QObject* abortReceiver = state.abortReceiver.get();
  state.registration = state.cancel.onCancel([abortReceiver, reply, statePointer] {
    QMetaObject::invokeMethod(
        abortReceiver,
        [reply, statePointer] {
          statePointer->abortedForCancel = true;
          reply->abort();
        },
        Qt::QueuedConnection);
  });

  while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
    if (reply->isFinished()) {
      state.cancel.throwIfCancelled();
      qCInfo(providersLog) << "request to" << request.url.host() << "failed:" << reply->error();
      throw state.transportError();
    }
    co_await state.waitForActivity();
  }
}

int HttpExchange::status() const {
  return m_state->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

std::optional<QString> HttpExchange::header(const QByteArray& name) const {
  if (!m_state->reply->hasRawHeader(name))
    return std::nullopt;
  return QString::fromUtf8(m_state->reply->rawHeader(name));
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::nextPiece(BodyFailure onFailure) {
  State& state = *m_state;
  QNetworkReply* reply = state.reply.get();
  while (true) {
    state.cancel.throwIfCancelled();
    if (reply->bytesAvailable() > 0)
      co_return reply->readAll();
    if (reply->isFinished()) {
      if (!isTransportFailure(reply->error()))
        co_return std::nullopt;
      if (onFailure == BodyFailure::endsTheBody &&
          reply->error() == QNetworkReply::RemoteHostClosedError)
        co_return std::nullopt;
      throw state.transportError();
    }
    co_await state.waitForActivity();
  }
}

QCoro::Task<QByteArray> HttpExchange::readBody(qsizetype limit, BodyFailure onFailure,
                                               OverLimit overLimit) {
  const auto tooLarge = [limit] {
    return ProviderError::permanent(
        localized("响应过大（超过 %lld MB），无法读取", limit / 1'000'000));
  };
  QByteArray body;
  if (overLimit == OverLimit::refuse) {
    bool announcedOk = false;
    const qint64 announced =
        m_state->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announcedOk);
    if (announcedOk && announced > limit)
      throw tooLarge();
    if (announcedOk && announced > 0)
      body.reserve(announced);
  }
  // A body that may be cut ends at the limit; one that may not is read to its end.
  while (overLimit == OverLimit::refuse || body.size() < limit) {
    std::optional<QByteArray> piece;
    try {
      piece = co_await nextPiece(onFailure);
    } catch (const ProviderError&) {
      if (onFailure == BodyFailure::endsTheBody)
        break;
      throw;
    }
    if (!piece)
      break;
    if (piece->size() > limit - body.size()) {
      if (overLimit == OverLimit::refuse)
        throw tooLarge();
      body.append(piece->first(limit - body.size()));
      break;
    }
    body.append(*piece);
  }
  co_return body;
}

QCoro::Task<QByteArray> postForSuccessBody(const HttpSession& session, HttpExchange::Request request,
                                           CancelToken cancel) {
  // Transcription answers are small; the cap keeps a runaway body out of memory.
  constexpr qsizetype bodyLimit = 50'000'000;
  const std::optional<QString> apiKey = request.apiKey;
  HttpExchange exchange(session, std::move(cancel));
  co_await exchange.send(std::move(request));
  const int status = exchange.status();
  if (status < 200 || status > 299) {
    const QByteArray body = co_await exchange.readBody(
        bodyLimit, HttpExchange::BodyFailure::endsTheBody, HttpExchange::OverLimit::cut);
    throw ProviderHTTPErrors::errorForStatus(status, exchange.header("Retry-After"), body, apiKey);
  }
  co_return co_await exchange.readBody(bodyLimit, HttpExchange::BodyFailure::raise,
                                       HttpExchange::OverLimit::refuse);
}

} // namespace tov
