#pragma once

#include "TovCore/LLM/LLMTypes.h"

#include <QString>

#include <memory>

namespace tov {

class AppDatabase;

// A language model bound to one meeting: a call for a meeting that is gone is refused
// before anything is sent, and a reply that arrives for a meeting deleted meanwhile is
// dropped. Capabilities are the wrapped provider's, read at each access.
class MeetingBoundLLMProvider final : public LLMProvider {
public:
  MeetingBoundLLMProvider(std::shared_ptr<LLMProvider> provider,
                          std::shared_ptr<AppDatabase> database, QString meetingID);

  [[nodiscard]] LLMCapabilities capabilities() const override;

  // Checks the meeting, delegates the call unchanged (its ProviderError passes on as it
  // is), then checks the meeting again and drops the reply when it has gone meanwhile.
  QCoro::Task<LLMResponse> complete(LLMRequest request, LLMProgress onProgress,
                                    CancelToken cancel) override;

  // Reads the meeting row on the calling thread (a short blocking read). Throws
  // ProviderError (invalidInput, "找不到这场会议") when the row is missing or soft-deleted.
  // A failed read lets the call go ahead: a busy database is no reason to fail a model call
  // for good, and the runners look at the meeting again after every call.
  void checkMeeting() const;

private:
  std::shared_ptr<LLMProvider> m_provider;
  std::shared_ptr<AppDatabase> m_database;
  QString m_meetingID;
};

} // namespace tov
