#include "TovEngine/MeetingBoundLLMProvider.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineLog.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/MeetingRecord.h"

namespace tov {

MeetingBoundLLMProvider::MeetingBoundLLMProvider(std::shared_ptr<LLMProvider> provider,
                                                 std::shared_ptr<AppDatabase> database,
                                                 QString meetingID)
    : m_provider(std::move(provider)),
      m_database(std::move(database)),
      m_meetingID(std::move(meetingID)) {}

LLMCapabilities MeetingBoundLLMProvider::capabilities() const {
  return m_provider->capabilities();
}

QCoro::Task<LLMResponse> MeetingBoundLLMProvider::complete(LLMRequest request,
                                                           LLMProgress onProgress,
                                                           CancelToken cancel) {
  bool gone = false;
  try {
    const std::optional<MeetingRecord> meeting = m_database->fetchMeeting(m_meetingID);
    gone = !meeting || meeting->deletedAt.has_value();
  } catch (const std::exception& error) {
    // The runner checks again after the call; an unreadable row is no reason to refuse it.
    qCWarning(engineLog) << "cannot read meeting" << m_meetingID << "before a model call:"
                         << error.what();
  }
  if (gone)
    throw ProviderError::invalidInput(localized("找不到这场会议"));
  QCoro::Task<LLMResponse> call =
      m_provider->complete(std::move(request), std::move(onProgress), std::move(cancel));
  co_return co_await std::move(call);
}

} // namespace tov
