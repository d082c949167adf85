/*
 * Wraps a language model so that each call is enclosed by two reads of the meeting's row. The
 * first runs before the request is handed over, the second once the reply is in, and either can
 * end the call with the same error.
 */
#include "TovEngine/MeetingBoundLLMProvider.h"

#include "TovCore/LLM/ProviderModel.h"
#include "TovEngine/DisplayTexts.h"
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

void MeetingBoundLLMProvider::checkMeeting() const {
  // The result is kept in a flag and thrown after the try block, so the handler that tolerates
  // failed reads cannot swallow the refusal.
  bool gone = false;
  try {
    const std::optional<MeetingRecord> meeting = m_database->fetchMeeting(m_meetingID);
    gone = !meeting || meeting->deletedAt.has_value();
  } catch (const std::exception& error) {
    qCWarning(engineLog) << "cannot read meeting" << m_meetingID << "around a model call:"
                         << error.what();
  }
  if (gone)
    throw ProviderError::invalidInput(meetingNotFoundText());
}

QCoro::Task<LLMResponse> MeetingBoundLLMProvider::complete(LLMRequest request,
                                                           LLMProgress onProgress,
                                                           CancelToken cancel) {
  checkMeeting();
  QCoro::Task<LLMResponse> call =
      m_provider->complete(std::move(request), std::move(onProgress), std::move(cancel));
  LLMResponse response = co_await std::move(call);
  // The meeting may have been deleted while the call was suspended. An exception from the provider
  // leaves at the await and skips this check.
  checkMeeting();
  co_return response;
}

} // namespace tov
