#pragma once

#include "TovCore/Notes/BriefingOptions.h"
#include "TovCore/Notes/BriefingPartPlan.h"
#include "TovCore/Notes/FidelityPolicy.h"
#include "TovCore/Notes/LengthTier.h"
#include "TovCore/LLM/OutputLanguage.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace tov {

// The derived plan of one notes run, rebuilt from the transcript whenever a job starts or
// resumes; never stored.
struct BriefingContext {
  BriefingOptions options;
  ResolvedOutputLanguage resolvedLanguage = ResolvedOutputLanguage::zhHans;  // the job's
  QList<BriefingPartPlan> plans;
  LengthTier tier = LengthTier::shortMeeting;
  QString modeGuidance;  // writing guidance placed in every prompt of the run
  FidelityPolicy policy;
  std::int64_t transcriptChars = 0;  // of the whole rendered source, as the job's sourceChars
  std::int64_t durationMs = 0;
  std::optional<std::int64_t> ceiling;  // the model's output-token limit, when known

  friend bool operator==(const BriefingContext&, const BriefingContext&) = default;
};

} // namespace tov
