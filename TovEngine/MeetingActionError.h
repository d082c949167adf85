#pragma once

#include "TovCore/Support/Error.h"

namespace tov {

// Why a meeting command did not go through. failed carries the ready-to-show text; the
// interface words emptyBody and recording itself. Equal when case and text are.
class MeetingActionError : public Error {
public:
  enum class Kind { failed, emptyBody, recording };

  [[nodiscard]] static MeetingActionError failed(QString text) {
    return MeetingActionError(Kind::failed, std::move(text));
  }
  [[nodiscard]] static MeetingActionError emptyBody() { return MeetingActionError(Kind::emptyBody, {}); }
  [[nodiscard]] static MeetingActionError recording() { return MeetingActionError(Kind::recording, {}); }

  [[nodiscard]] Kind kind() const noexcept { return m_kind; }

  friend bool operator==(const MeetingActionError& a, const MeetingActionError& b) {
    return a.m_kind == b.m_kind && a.description() == b.description();
  }

private:
  MeetingActionError(Kind kind, QString text) : Error(std::move(text)), m_kind(kind) {}

  Kind m_kind;
};

} // namespace tov
