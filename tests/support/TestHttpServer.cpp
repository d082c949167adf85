/*
 * Plays scripted HTTP answers on a loopback port to a client under test. A Reply gathers a status,
 * headers and a list of steps; the Worker, on a thread of its own, collects the bytes of a
 * connection until a request is whole, picks an answer and plays it through the event loop, so
 * that a pause or a flood holds up no other connection. The test's thread and the worker share the
 * scripted answers, the recorded requests and the counters in Shared, under its mutex. A
 * connection gets one answer.
 */
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <variant>

namespace tov::test {

// ---------------------------------------------------------------------------------------
// Reply

struct TestHttpServer::Reply::Step {
  // `flood` and `pause` go on later from a timer. `cut` and `holdOpen` end the playing: the first
  // closes the connection without the final chunk, the second leaves it open with its request
  // still in flight.
  enum class Kind { bytes, flood, pause, cut, holdOpen };
  Kind kind = Kind::bytes;
  QByteArray bytes;
  std::chrono::milliseconds length{0};
  qsizetype count = 0;  // of a flood: how many times `bytes` (one byte) is sent
};

// `wholeBody` is sent only when `streamed` is false, `steps` and `chunked` count only when it is
// true: steps added to a whole reply are not played.
struct TestHttpServer::Reply::Data {
  int status = 200;
  QList<std::pair<QByteArray, QByteArray>> headers;
  bool streamed = false;
  bool chunked = true;
  QByteArray wholeBody;
  QList<Step> steps;
};

namespace {

QByteArray reasonPhrase(int status) {
  switch (status) {
  case 200: return "OK";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 307: return "Temporary Redirect";
  case 308: return "Permanent Redirect";
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 402: return "Payment Required";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 413: return "Content Too Large";
  case 418: return "I'm a teapot";
  case 429: return "Too Many Requests";
  case 500: return "Internal Server Error";
  case 503: return "Service Unavailable";
  default: return "Status";
  }
}

QByteArray compact(const json::Json& value) {
  // dump() without an indent gives a single line, so that a payload fits into one "data:" line of
  // an event stream.
  return QByteArray::fromStdString(value.dump());
}

json::Json chunkWith(json::Json choice) {
  return json::Json{{"id", "chatcmpl-test"},
                    {"object", "chat.completion.chunk"},
                    {"choices", json::Json::array({std::move(choice)})}};
}

} // namespace

TestHttpServer::Reply::Reply() : m_data(std::make_unique<Data>()) {}
// Copies are deep: building on at the copy leaves the original alone, and a standing answer can be
// played for many requests.
TestHttpServer::Reply::Reply(const Reply& other) : m_data(std::make_unique<Data>(*other.m_data)) {}
// Leaves the other reply without its Data: it may then only be assigned to or destroyed.
TestHttpServer::Reply::Reply(Reply&&) noexcept = default;
TestHttpServer::Reply& TestHttpServer::Reply::operator=(const Reply& other) {
  // The copy is made before the old Data goes, so assigning a reply to itself works.
  m_data = std::make_unique<Data>(*other.m_data);
  return *this;
}
TestHttpServer::Reply& TestHttpServer::Reply::operator=(Reply&&) noexcept = default;
TestHttpServer::Reply::~Reply() = default;

TestHttpServer::Reply TestHttpServer::Reply::stream() {
  Reply reply;
  reply.m_data->streamed = true;
  reply.m_data->headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "text/event-stream"));
  return reply;
}

// The JSON content type is only a default, which header() replaces.
TestHttpServer::Reply TestHttpServer::Reply::whole(int status, QByteArray body) {
  Reply reply;
  reply.m_data->status = status;
  reply.m_data->wholeBody = std::move(body);
  reply.m_data->headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
  return reply;
}

TestHttpServer::Reply TestHttpServer::Reply::json(const json::Json& body, int status) {
  return whole(status, compact(body));
}

TestHttpServer::Reply TestHttpServer::Reply::error(int status, const QString& message) {
  return json(json::Json{{"error", {{"message", message.toStdString()}}}}, status);
}

// The token counts are fixed and add up (11 + 7 = 18), so a test can compare them with what the
// client reports.
TestHttpServer::Reply TestHttpServer::Reply::chatCompletion(const QString& text,
                                                            const QString& finishReason) {
  return json(json::Json{
      {"id", "chatcmpl-test"},
      {"object", "chat.completion"},
      {"choices", json::Json::array({{{"index", 0},
                                      {"message", {{"role", "assistant"}, {"content", text.toStdString()}}},
                                      {"finish_reason", finishReason.toStdString()}}})},
      {"usage", {{"prompt_tokens", 11}, {"completion_tokens", 7}, {"total_tokens", 18}}}});
}

TestHttpServer::Reply TestHttpServer::Reply::transcription(const QString& text) {
  return json(json::Json{{"text", text.toStdString()}});
}

TestHttpServer::Reply TestHttpServer::Reply::redirect(int status, const QUrl& location) {
  Reply reply = whole(status, {});
  // Percent-encoded, so that spaces or letters outside ASCII in the URL do not end up in the
  // header as they are.
  reply.header("Location", location.toEncoded());
  return reply;
}

// A Content-Type, in whatever case, takes the place of the one already set, as a reply should
// carry just one. Other names are added, so naming one twice sends it twice.
TestHttpServer::Reply& TestHttpServer::Reply::header(const QByteArray& name, const QByteArray& value) {
  if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
    m_data->headers.removeIf([](const auto& h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
  m_data->headers.append(std::pair(name, value));
  return *this;
}

// Without chunks the close of the connection is the only end of the body, so the client cannot
// tell a cut() from a proper end.
TestHttpServer::Reply& TestHttpServer::Reply::closeDelimited() {
  m_data->chunked = false;
  return *this;
}

TestHttpServer::Reply& TestHttpServer::Reply::raw(const QByteArray& bytes) {
  // Each call is a step of its own, and in a chunked reply a chunk of its own: two calls split a
  // line or a character between two chunks.
  m_data->steps.append({Step::Kind::bytes, bytes, {}});
  return *this;
}

// Ends the line but not the event, which takes an empty line more.
TestHttpServer::Reply& TestHttpServer::Reply::line(const QByteArray& text) {
  return raw(text + '\n');
}

// The empty line after the payload is what ends a server-sent event.
TestHttpServer::Reply& TestHttpServer::Reply::data(const json::Json& payload) {
  return raw("data: " + compact(payload) + "\n\n");
}

TestHttpServer::Reply& TestHttpServer::Reply::delta(const QString& piece) {
  // The null finish reason says that more is to come; finish() sends the piece that names one.
  return data(chunkWith({{"index", 0},
                         {"delta", {{"content", piece.toStdString()}}},
                         {"finish_reason", nullptr}}));
}

TestHttpServer::Reply& TestHttpServer::Reply::reasoning(const QString& piece) {
  return data(chunkWith({{"index", 0},
                         {"delta", {{"reasoning_content", piece.toStdString()}}},
                         {"finish_reason", nullptr}}));
}

TestHttpServer::Reply& TestHttpServer::Reply::finish(const QString& reason) {
  return data(chunkWith({{"index", 0},
                         {"delta", json::Json::object()},
                         {"finish_reason", reason.toStdString()}}));
}

TestHttpServer::Reply& TestHttpServer::Reply::usage(std::int64_t prompt, std::int64_t completion) {
  // The choices are empty here, so a client that looks at the first choice of each event meets one
  // without any.
  return data(json::Json{{"id", "chatcmpl-test"},
                         {"choices", json::Json::array()},
                         {"usage",
                          {{"prompt_tokens", prompt},
                           {"completion_tokens", completion},
                           {"total_tokens", prompt + completion}}}});
}

// The status line has gone out by now, so the error travels as an event. It does not end the
// stream: the steps after it are still played.
TestHttpServer::Reply& TestHttpServer::Reply::streamError(const QString& message) {
  return data(json::Json{{"error", {{"message", message.toStdString()}}}});
}

// Only the marker: the connection closes when the steps run out, and steps added after this one
// are still sent.
TestHttpServer::Reply& TestHttpServer::Reply::done() {
  return raw("data: [DONE]\n\n");
}

// One byte and a count are kept, not the bytes themselves, so the size of a flood costs the script
// no memory.
TestHttpServer::Reply& TestHttpServer::Reply::flood(qsizetype count, char byte) {
  m_data->steps.append({Step::Kind::flood, QByteArray(1, byte), {}, count});
  return *this;
}

TestHttpServer::Reply& TestHttpServer::Reply::pause(std::chrono::milliseconds length) {
  m_data->steps.append({Step::Kind::pause, {}, length});
  return *this;
}

// Steps added after this one are never reached; the same holds for holdOpen().
TestHttpServer::Reply& TestHttpServer::Reply::cut() {
  m_data->steps.append({Step::Kind::cut, {}, {}});
  return *this;
}

TestHttpServer::Reply& TestHttpServer::Reply::holdOpen() {
  m_data->steps.append({Step::Kind::holdOpen, {}, {}});
  return *this;
}

// ---------------------------------------------------------------------------------------
// Request

std::optional<QByteArray> TestHttpServer::Request::header(QByteArrayView name) const {
  // The first match wins: of a header that came twice, the later value is not seen.
  for (const auto& [headerName, value] : headers)
    if (headerName.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  return std::nullopt;
}

// Parsing without exceptions gives a discarded value for bad JSON. That fails the test here, and
// the caller goes on with a null value.
json::Json TestHttpServer::Request::json() const {
  json::Json parsed = json::Json::parse(body.toStdString(), nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << "request body is not JSON: " << body.left(200).toStdString();
  return parsed.is_discarded() ? json::Json() : parsed;
}

// Each text content is followed by a newline, so "a" and "b" give "a\nb\n". A body that is no chat
// gives an empty string and no test failure, unlike json(), so a matcher can try this on any
// request.
QString TestHttpServer::Request::chatText() const {
  const json::Json parsed = json::Json::parse(body.toStdString(), nullptr, false);
  if (!parsed.is_object() || !parsed.contains("messages") || !parsed["messages"].is_array())
    return {};
  QString text;
  for (const json::Json& message : parsed["messages"])
    if (message.is_object() && message.contains("content") && message["content"].is_string())
      text += QString::fromStdString(message["content"].get<std::string>()) + u'\n';
  return text;
}

// Walks the body from boundary to boundary. A malformed body fails the test and gives an empty
// list, even when parts before the bad one could be read.
QList<TestHttpServer::Part> TestHttpServer::Request::parts() const {
  const QByteArray contentType = header("Content-Type").value_or(QByteArray());
  const qsizetype at = contentType.indexOf("boundary=");
  if (!contentType.startsWith("multipart/form-data") || at < 0) {
    ADD_FAILURE() << "not a multipart body: " << contentType.toStdString();
    return {};
  }
  // Skips the 9 characters of "boundary=" and takes all the rest, so the boundary has to be the
  // last parameter and stand without quotes.
  const QByteArray delimiter = "--" + contentType.mid(at + 9);
  QList<Part> parts;
  qsizetype from = 0;
  if (!body.startsWith(delimiter + "\r\n")) {
    ADD_FAILURE() << "multipart body does not start with its boundary";
    return {};
  }
  from = delimiter.size() + 2;
  while (true) {
    const qsizetype headEnd = body.indexOf("\r\n\r\n", from);
    // The line break before a boundary belongs to the boundary, not to the data, so it is part of
    // the search. A head that ends only after the next boundary means that this part has no head
    // of its own.
    const qsizetype next = body.indexOf("\r\n" + delimiter, from);
    if (headEnd < 0 || next < 0 || headEnd > next) {
      ADD_FAILURE() << "malformed multipart part at byte " << from;
      return {};
    }
    Part part;
    for (const QByteArray& line : body.mid(from, headEnd - from).split('\n')) {
      const QByteArray trimmedLine = line.trimmed();
      if (trimmedLine.startsWith("Content-Disposition:")) {
        // The leading "; " keeps this pattern from matching inside filename="...".
        static const QRegularExpression name(QStringLiteral("; name=\"([^\"]*)\""));
        static const QRegularExpression file(QStringLiteral("; filename=\"([^\"]*)\""));
        const QString text = QString::fromUtf8(trimmedLine);
        if (const auto m = name.match(text); m.hasMatch())
          part.name = m.captured(1).toUtf8();
        if (const auto m = file.match(text); m.hasMatch())
          part.fileName = m.captured(1).toUtf8();
      } else if (trimmedLine.startsWith("Content-Type:")) {
        part.contentType = trimmedLine.mid(13).trimmed();
      }
    }
    // With the head ending at 50 and the next boundary at 64, the data starts at 54, past the
    // empty line, and is 64 - 50 - 4 = 10 bytes long.
    part.data = body.mid(headEnd + 4, next - headEnd - 4);
    parts.append(part);
    from = next + 2 + delimiter.size();
    // Two dashes after a boundary close the body, and nothing may follow their line break; a line
    // break alone means another part.
    if (body.mid(from) == "--\r\n")
      return parts;
    if (body.mid(from, 2) != "\r\n") {
      ADD_FAILURE() << "multipart body does not end with its closing boundary";
      return {};
    }
    from += 2;
  }
}

// ---------------------------------------------------------------------------------------
// Server

struct TestHttpServer::Shared {
  mutable std::mutex mutex;  // guards the members below; written by the server thread and tests
  std::deque<Reply> replies;
  // Stays in place however often it matches, while a reply in `replies` is used once. Held by
  // shared pointers to const, so the worker can copy the list under the mutex and run the matchers
  // without it.
  struct StandingAnswer {
    Matcher matches;
    Reply reply;
  };
  QList<std::shared_ptr<const StandingAnswer>> answers;  // tried in this order
  QList<Request> requests;
  int openConnections = 0;
  int connectionsWithRequests = 0;  // open, and a request or part of one came in on them
  int requestsInFlight = 0;      // received and not yet answered to the end
  int mostRequestsInFlight = 0;
  qint64 bytesSent = 0;
  quint16 port = 0;
};

// Lives on the server's thread: accepts connections, reads requests, plays replies.
class TestHttpServer::Worker : public QObject {
public:
  explicit Worker(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

  // Has to run on the worker's thread, where the server object and its sockets then live. Port 0
  // lets the system choose a free one; the return value is 0 when listening failed.
  quint16 listen() {
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
      return 0;
    connect(m_server, &QTcpServer::newConnection, this, [this] {
      // One signal can stand for several waiting connections, so all of them are taken.
      while (QTcpSocket* socket = m_server->nextPendingConnection())
        accept(socket);
    });
    return m_server->serverPort();
  }

private:
  // Used on the server's thread only, so it needs no lock. The socket's handlers and the timers of
  // a running reply share it, and it lives as long as the last of them.
  struct Connection {
    QByteArray buffer;
    bool answered = false;
    bool inFlight = false;  // its request is being answered
    bool broughtRequest = false;  // a byte of a request came in
  };

  // A request is in flight from its arrival until its answer is complete (or the client
  // left): counted before the last byte goes out, so a client never sees it end earlier.
  void requestArrived(Connection& connection) {
    connection.inFlight = true;
    std::lock_guard lock(m_shared->mutex);
    // The count goes up first and is then compared: with 2 in flight and a record of 2, both
    // become 3.
    m_shared->mostRequestsInFlight =
        std::max(m_shared->mostRequestsInFlight, ++m_shared->requestsInFlight);
  }
  void requestEnded(Connection& connection) {
    // Called both when an answer is complete and when the socket disconnects; the exchange lets
    // only the first call lower the count.
    if (!std::exchange(connection.inFlight, false))
      return;
    std::lock_guard lock(m_shared->mutex);
    --m_shared->requestsInFlight;
  }

  void accept(QTcpSocket* socket) {
    {
      std::lock_guard lock(m_shared->mutex);
      ++m_shared->openConnections;
    }
    auto connection = std::make_shared<Connection>();
    // Counts whatever the socket has handed on, heads and chunk framing included, so the sum is
    // larger than the bodies alone.
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 count) {
      std::lock_guard lock(m_shared->mutex);
      m_shared->bytesSent += count;
    });
    // Comes after a close from either side, so a client that leaves in the middle of an answer, or
    // of one held open, is counted out here too. The socket is deleted later because this runs
    // inside its own signal.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, connection] {
      requestEnded(*connection);
      {
        std::lock_guard lock(m_shared->mutex);
        --m_shared->openConnections;
        if (connection->broughtRequest)
          --m_shared->connectionsWithRequests;
      }
      socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] {
      connection->buffer += socket->readAll();
      // A connection that was opened but has sent nothing is left out of connectionsWithRequests,
      // so one a client opens ahead of need does not look like a request.
      if (!connection->broughtRequest && !connection->buffer.isEmpty()) {
        connection->broughtRequest = true;
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->connectionsWithRequests;
      }
      // Bytes that come after the first whole request are kept in the buffer but not answered.
      if (connection->answered)
        return;
      std::optional<Request> request = parseRequest(connection->buffer);
      if (!request)
        return;
      connection->answered = true;
      requestArrived(*connection);
      std::optional<Reply> reply;
      QList<std::shared_ptr<const Shared::StandingAnswer>> answers;
      {
        std::lock_guard lock(m_shared->mutex);
        // Recorded before an answer is chosen, so a test that waits for the request may go on
        // before any of the answer has been sent.
        m_shared->requests.append(*request);
        answers = m_shared->answers;
      }
      // Outside the lock: a matcher may take its time or read the request as JSON.
      for (const auto& answer : answers)
        if (answer->matches(*request)) {
          reply = answer->reply;
          break;
        }
      // The queue is touched only when no standing answer matched, so a request that one takes
      // care of does not use up a queued reply.
      if (!reply) {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->replies.empty()) {
          reply = std::move(m_shared->replies.front());
          m_shared->replies.pop_front();
        }
      }
      // A request nobody planned for gets an error with a telling message instead of leaving the
      // client waiting.
      if (!reply)
        reply = Reply::error(500, QStringLiteral("no scripted reply"));
      play(socket, std::move(*reply), connection);
    });
  }

  // A whole request once its head and its Content-Length of body are in `buffer`.
  static std::optional<Request> parseRequest(const QByteArray& buffer) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
      return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    // value() gives an empty array for a missing word, so a broken request line does no harm here.
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon < 0)
        continue;
      // Trimming also takes off the '\r' that splitting at '\n' leaves at the end of the line.
      const QByteArray name = lines[i].left(colon).trimmed();
      const QByteArray value = lines[i].mid(colon + 1).trimmed();
      request.headers.append(std::pair(name, value));
      if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
        length = value.toLongLong();
    }
    // With the head ending at 100 and a length of 20, 124 bytes are needed; until then the next
    // arrival tries again from the start of the buffer. Without a Content-Length the body counts
    // as empty.
    if (buffer.size() < headEnd + 4 + length)
      return std::nullopt;
    request.body = buffer.mid(headEnd + 4, length);
    return request;
  }

  void play(QTcpSocket* socket, Reply reply, const std::shared_ptr<Connection>& connection) {
    const Reply::Data& data = *reply.m_data;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(data.status) + ' ' + reasonPhrase(data.status) + "\r\n";
    for (const auto& [name, value] : data.headers)
      head += name + ": " + value + "\r\n";
    // Tells the client not to send another request on this connection.
    head += "Connection: close\r\n";
    if (!data.streamed) {
      head += "Content-Length: " + QByteArray::number(data.wholeBody.size()) + "\r\n\r\n";
      requestEnded(*connection);
      socket->write(head + data.wholeBody);
      // Closes only once the bytes written above have gone out.
      socket->disconnectFromHost();
      return;
    }
    if (data.chunked)
      head += "Transfer-Encoding: chunked\r\n";
    // The head goes out before the first step, so a reply that starts with a pause shows its
    // status at once.
    socket->write(head + "\r\n");
    // The steps are copied to shared storage because this function returns while timers may still
    // have to play them. The QPointer turns null when the socket is deleted in the meantime.
    playSteps(QPointer<QTcpSocket>(socket), std::make_shared<QList<Reply::Step>>(data.steps), 0,
              data.chunked, connection);
  }

  void playSteps(QPointer<QTcpSocket> socket, std::shared_ptr<QList<Reply::Step>> steps,
                 qsizetype index, bool chunked, std::shared_ptr<Connection> connection) {
    for (; index < steps->size(); ++index) {
      // Checked before each step, as the client may have left during a pause. The disconnected
      // handler has then ended the request, so nothing is left to count.
      if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
      const Reply::Step& step = steps->at(index);
      switch (step.kind) {
      case Reply::Step::Kind::bytes:
        // An empty chunk would read "0\r\n\r\n", which ends a chunked body, so an empty step sends
        // nothing.
        if (step.bytes.isEmpty())
          break;
        // A chunk starts with its size in hexadecimal: 26 bytes go out as "1a\r\n", the bytes and
        // "\r\n".
        socket->write(chunked ? QByteArray::number(step.bytes.size(), 16) + "\r\n" + step.bytes + "\r\n"
                              : step.bytes);
        // Hands the bytes on now, so that they do not wait to be joined with those of the next
        // step.
        socket->flush();
        break;
      case Reply::Step::Kind::flood:
        // floodStep() takes over the playing and comes back to playSteps() with the next index, so
        // this loop must stop here.
        floodStep(socket, steps, index, chunked, connection, step.count);
        return;
      case Reply::Step::Kind::pause:
        QTimer::singleShot(step.length, this, [this, socket, steps, index, chunked, connection] {
          playSteps(socket, steps, index + 1, chunked, connection);
        });
        return;
      case Reply::Step::Kind::cut:
        // No final chunk is sent, which is how the client of a chunked reply can tell that the
        // body broke off.
        requestEnded(*connection);
        socket->flush();
        socket->disconnectFromHost();
        return;
      case Reply::Step::Kind::holdOpen:
        // requestEnded() is left out on purpose: the request counts as in flight until the client
        // disconnects.
        return;
      }
    }
    // Reached when the steps have run out. The chunk of size 0 ends a chunked body; otherwise the
    // close does.
    requestEnded(*connection);
    if (socket) {
      if (chunked)
        socket->write("0\r\n\r\n");
      socket->disconnectFromHost();
    }
  }

  // Writes the flood of step `index` a block each millisecond, once the socket has handed the
  // earlier blocks on: about as fast as a busy service, never far ahead of what the client
  // takes. Goes on with the following steps when `left` is sent.
  void floodStep(QPointer<QTcpSocket> socket, std::shared_ptr<QList<Reply::Step>> steps,
                 qsizetype index, bool chunked, std::shared_ptr<Connection> connection,
                 qsizetype left) {
    constexpr qsizetype block = 256 * 1024;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
      return;  // the client left
    if (left == 0) {
      playSteps(socket, steps, index + 1, chunked, connection);
      return;
    }
    // A flood of 600 KB goes out as 256, 256 and 88 KB. Since a block is added only while less
    // than one is waiting, under 512 KB and some framing pile up in the socket. When the client is
    // slow, this round writes nothing and the timer tries again.
    if (socket->bytesToWrite() < block) {
      const qsizetype size = std::min(block, left);
      const QByteArray bytes(size, steps->at(index).bytes.front());
      socket->write(chunked ? QByteArray::number(size, 16) + "\r\n" + bytes + "\r\n" : bytes);
      left -= size;
    }
    QTimer::singleShot(1, this, [this, socket, steps, index, chunked, connection, left] {
      floodStep(socket, steps, index, chunked, connection, left);
    });
  }

  std::shared_ptr<Shared> m_shared;
  QTcpServer* m_server = nullptr;
};

namespace {

// Processes this thread's events while it waits, so a client living here can go on with its
// requests. The condition is tried before the deadline, so it is looked at once even with a
// timeout of 0.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(500);
  }
  return true;
}

} // namespace

TestHttpServer::TestHttpServer()
    : m_shared(std::make_shared<Shared>()), m_thread(std::make_unique<QThread>()) {
  QThread* thread = m_thread.get();
  thread->setObjectName(QStringLiteral("TestHttpServer"));
  auto* worker = new Worker(m_shared);
  worker->moveToThread(thread);
  // The worker has no parent, since an object with one cannot be moved to another thread; this
  // connection is what deletes it.
  QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
  thread->start();
  quint16 port = 0;
  // Blocks until listen() has returned, which keeps the reference to `port` valid. The thread has
  // to be running by now, or this would wait forever.
  QMetaObject::invokeMethod(worker, [worker, &port] { port = worker->listen(); },
                            Qt::BlockingQueuedConnection);
  if (port == 0)
    ADD_FAILURE() << "the test server could not listen on 127.0.0.1";
  std::lock_guard lock(m_shared->mutex);
  m_shared->port = port;
}

TestHttpServer::~TestHttpServer() {
  // The worker, its server and its sockets are deleted on their thread as it finishes.
  m_thread->quit();
  // The thread has to be over before m_thread is destroyed.
  m_thread->wait();
}

// `path` follows the port directly, so it has to bring its own leading slash.
QUrl TestHttpServer::url(const QString& path) const {
  std::lock_guard lock(m_shared->mutex);
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_shared->port).arg(path));
}

void TestHttpServer::enqueue(Reply reply) {
  std::lock_guard lock(m_shared->mutex);
  m_shared->replies.push_back(std::move(reply));
}

// Of several answers that match, the one added first is played. `matches` runs on the server's
// thread, so what it captures must stay valid there and bear being used beside the test.
void TestHttpServer::answer(Matcher matches, Reply reply) {
  auto answer = std::make_shared<const Shared::StandingAnswer>(
      Shared::StandingAnswer{std::move(matches), std::move(reply)});
  std::lock_guard lock(m_shared->mutex);
  m_shared->answers.append(std::move(answer));
}

// Returns a copy, which the caller can walk through while more requests come in.
QList<TestHttpServer::Request> TestHttpServer::requests() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->requests;
}

int TestHttpServer::mostRequestsInFlight() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->mostRequestsInFlight;
}

qint64 TestHttpServer::bytesSent() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->bytesSent;
}

int TestHttpServer::openConnections() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->openConnections;
}

// Includes connections whose request is still incomplete, and those already answered but not yet
// closed.
int TestHttpServer::heldRequests() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->connectionsWithRequests;
}

// Counts from the server's start, not from this call: after 2 earlier requests, waiting for one
// more takes a `count` of 3.
bool TestHttpServer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout) const {
  return waitUntil([this, count] { return requests().size() >= count; }, timeout);
}

// Holds at once when no client has connected yet, so a test waits for the request first.
bool TestHttpServer::waitForNoOpenConnections(std::chrono::milliseconds timeout) const {
  return waitUntil([this] { return openConnections() == 0; }, timeout);
}

// Connections that never sent a byte do not keep this waiting, unlike waitForNoOpenConnections().
bool TestHttpServer::waitForNoHeldRequests(std::chrono::milliseconds timeout) const {
  return waitUntil([this] { return heldRequests() == 0; }, timeout);
}

} // namespace tov::test
