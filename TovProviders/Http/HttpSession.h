#pragma once

class QNetworkAccessManager;

namespace tov {

// The HTTP client the cloud providers share. A QNetworkAccessManager belongs to the thread
// that made it, so each thread that sends gets its own, made on first use and deleted when
// that thread ends; providers may therefore be called from any thread running an event loop.
class HttpSession {
public:
  HttpSession() = default;
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // The calling thread's manager.
  [[nodiscard]] QNetworkAccessManager& manager() const;
};

} // namespace tov
