#pragma once

#include "TovCore/Support/Json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QThread;

namespace tov::test {

// A loopback HTTP/1.1 server that stands in for an outside model service, over real TCP on
// 127.0.0.1. It speaks the OpenAI-style chat protocol (streamed "data:" lines and whole JSON
// replies) and takes the two transcription uploads (JSON with a base64 data URL; multipart),
// answering each request with the next reply a test scripted:
//
//   TestHttpServer server;
//   server.enqueue(TestHttpServer::Reply::stream().delta("你").pause(50ms).delta("好")
//                      .finish("stop").usage(3, 2).done());
//   server.enqueue(TestHttpServer::Reply::error(429, R"({"error":{"message":"slow down"}})")
//                      .header("Retry-After", "30"));
//   ... call a provider with server.url() ...
//   EXPECT_EQ(server.requests().at(0).json()["model"], "m");
//
// Replies are served in the order they were queued, whatever the path; a request with no
// reply left gets a 500. Where requests come in no fixed order (runners working side by
// side), a standing answer picks the reply by what a request asks:
//
//   server.answer([](const TestHttpServer::Request& r) { return r.chatText().contains("提纲"); },
//                 TestHttpServer::Reply::chatCompletion("..."));
//
// Standing answers are tried first, in the order they were added, and serve every request
// they accept; the queue serves what none accepts. The server runs on a thread of its own, so it answers while the
// test thread waits or runs its own event loop; every member is safe to call from any thread.
// Each reply closes its connection when done ("Connection: close").
class TestHttpServer {
public:
  // One scripted answer: a status line, headers, then body steps played in order.
  class Reply {
  public:
    struct Step;

    // 200 "text/event-stream", sent with chunked transfer encoding as the steps play.
    [[nodiscard]] static Reply stream();
    // A whole body with a Content-Length; "application/json" unless a header says otherwise.
    [[nodiscard]] static Reply whole(int status, QByteArray body);
    [[nodiscard]] static Reply json(const json::Json& body, int status = 200);
    // `status` with a JSON error body: {"error":{"message": message}}.
    [[nodiscard]] static Reply error(int status, const QString& message);
    // A non-streamed chat reply whose first choice's message holds `text`.
    [[nodiscard]] static Reply chatCompletion(const QString& text,
                                              const QString& finishReason = QStringLiteral("stop"));
    // A multipart transcription reply: {"text": text}.
    [[nodiscard]] static Reply transcription(const QString& text);
    // A redirect to `location` (any URL, another server's included).
    [[nodiscard]] static Reply redirect(int status, const QUrl& location);

    Reply(const Reply&);
    Reply(Reply&&) noexcept;
    Reply& operator=(const Reply&);
    Reply& operator=(Reply&&) noexcept;
    ~Reply();

    // Adds (or, for Content-Type, replaces) a response header.
    Reply& header(const QByteArray& name, const QByteArray& value);
    // A body streamed without chunked encoding: it ends when the server closes.
    Reply& closeDelimited();

    // Body steps of a stream. Each writes at once; pause() waits between them.
    Reply& raw(const QByteArray& bytes);     // exactly these bytes (for lines split mid-way)
    Reply& line(const QByteArray& text);     // text and "\n"
    Reply& data(const json::Json& payload);  // "data: <payload>\n\n"
    Reply& delta(const QString& piece);      // a chunk whose first choice's delta has content
    Reply& reasoning(const QString& piece);  // a chunk with reasoning text only, no content
    Reply& finish(const QString& reason);    // a chunk with an empty delta and finish_reason
    Reply& usage(std::int64_t prompt, std::int64_t completion);  // a chunk with "usage" only
    Reply& streamError(const QString& message);  // data: {"error":{"message": message}}
    Reply& done();                           // "data: [DONE]\n\n"
    // `count` bytes of `byte`, a block each millisecond as long as the client takes them,
    // so that the server holds little however much it sends.
    Reply& flood(qsizetype count, char byte = 'x');
    Reply& pause(std::chrono::milliseconds length);
    Reply& cut();       // hangs up here, leaving the body unfinished
    Reply& holdOpen();  // stops here and keeps the connection open until the client leaves

  private:
    friend class TestHttpServer;
    Reply();
    struct Data;
    std::unique_ptr<Data> m_data;
  };

  // One part of a multipart/form-data body.
  struct Part {
    QByteArray name;
    std::optional<QByteArray> fileName;
    std::optional<QByteArray> contentType;
    QByteArray data;
  };

  // A request as it arrived.
  struct Request {
    QByteArray method;
    QByteArray path;  // with the query
    QList<std::pair<QByteArray, QByteArray>> headers;  // names as sent
    QByteArray body;

    // The value of the first header of that name (any letter case).
    [[nodiscard]] std::optional<QByteArray> header(QByteArrayView name) const;
    // The body as JSON; fails the running test and gives null when it does not parse.
    [[nodiscard]] json::Json json() const;
    // The contents of a chat request's messages, each followed by a line feed; empty when
    // the body is not a chat request.
    [[nodiscard]] QString chatText() const;
    // The parts of a multipart/form-data body, split at the boundary of its Content-Type;
    // fails the running test and gives none when the body is not well formed.
    [[nodiscard]] QList<Part> parts() const;
  };

  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // http://127.0.0.1:<port><path>.
  [[nodiscard]] QUrl url(const QString& path = QStringLiteral("/v1/chat/completions")) const;
  void enqueue(Reply reply);
  // Whether a request takes a standing answer; called on the server's thread, without calling
  // the server.
  using Matcher = std::function<bool(const Request&)>;
  // A copy of `reply` for every request `matches` accepts, ahead of the queue.
  void answer(Matcher matches, Reply reply);

  // Every complete request so far, in arrival order.
  [[nodiscard]] QList<Request> requests() const;
  // Bytes all connections have handed to the network so far, heads included.
  [[nodiscard]] qint64 bytesSent() const;
  // Connections accepted and not yet closed by either side.
  [[nodiscard]] int openConnections() const;
  // Open connections on which a request, or a part of one, came in: requests a client still
  // holds. A connection that a client's pool opened and keeps idle (Qt keeps one it opened
  // for a request withdrawn before it was written) holds none.
  [[nodiscard]] int heldRequests() const;
  // The most requests that were ever being answered at once: from a request's arrival until
  // the last byte of its answer was handed to the connection (or the client left).
  [[nodiscard]] int mostRequestsInFlight() const;
  // Runs the calling thread's events until `condition` holds or `timeout` passes; returns
  // whether it held.
  bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool waitForNoOpenConnections(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool waitForNoHeldRequests(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
  struct Shared;
  class Worker;
  std::shared_ptr<Shared> m_shared;
  std::unique_ptr<QThread> m_thread;  // runs the worker; stopped by the destructor
};

} // namespace tov::test
