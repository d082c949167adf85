#pragma once

#include "TovCore/LLM/LLMTypes.h"

#include <QString>

#include <memory>

namespace tov {

class AppDatabase;

// A language model bound to one meeting: a call for a meeting that is gone is refused
// before anything is sent. Capabilities are the wrapped provider's, read at each access.
class MeetingBoundLLMProvider final : public LLMProvider {
public:
  MeetingBoundLLMProvider(std::shared_ptr<LLMProvider> provider,
                          std::shared_ptr<AppDatabase> database, QString meetingID);

  [[nodiscard]] LLMCapabilities capabilities() const override;

  // Reads the meeting row on the calling thread (a short blocking read), then delegates the
  // call unchanged. Throws ProviderError (invalidInput, "找不到这场会议") when the row is
  // missing or soft-deleted; a failed read lets the call go ahead.
  QCoro::Task<LLMResponse> complete(LLMRequest request, LLMProgress onProgress,
                                    CancelToken cancel) override;

private:
  std::shared_ptr<LLMProvider> m_provider;
  std::shared_ptr<AppDatabase> m_database;
  QString m_meetingID;
};

} // namespace tov
