#pragma once

#include "TovCore/Meeting/RecordingDiagnosticEvent.h"

namespace tov {

// Receives recording diagnostics. The capture calls record() from its own threads, so an
// implementation must accept calls from any thread, must not block and cannot fail.
class RecordingDiagnosticSink {
public:
  virtual ~RecordingDiagnosticSink() = default;
  virtual void record(const RecordingDiagnosticEvent& event) noexcept = 0;
};

// The sink the system installs: it keeps no diagnostics log.
class NoopRecordingDiagnosticSink final : public RecordingDiagnosticSink {
public:
  void record(const RecordingDiagnosticEvent&) noexcept override {}
};

} // namespace tov
