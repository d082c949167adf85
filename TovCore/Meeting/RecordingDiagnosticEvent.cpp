/*
 * Converts a recording event to JSON, in a plain and an ordered form, and back. One template
 * builds both forms, so they have the same keys and values. The key strings stand once in the
 * writer and once in the reader and must agree; a new field needs a line in both, or it is lost on
 * the way.
 */
#include "TovCore/Meeting/RecordingDiagnosticEvent.h"

namespace tov {

namespace {

// The assignments follow the declaration order of the struct's fields, and the ordered form keeps
// that order.
template <class J>
J eventObject(const RecordingDiagnosticEvent& e) {
  J j = J::object();
  j["name"] = e.name;
  json::putOptional(j, "state", e.state);
  json::putOptional(j, "fromState", e.fromState);
  json::putOptional(j, "result", e.result);
  json::putOptional(j, "intent", e.intent);
  json::putOptional(j, "launchReason", e.launchReason);
  json::putOptional(j, "count", e.count);
  json::putOptional(j, "attempt", e.attempt);
  json::putOptional(j, "elapsedMs", e.elapsedMs);
  json::putOptional(j, "shouldResume", e.shouldResume);
  json::putOptional(j, "isBackground", e.isBackground);
  json::putOptional(j, "inputRate", e.inputRate);
  json::putOptional(j, "outputRate", e.outputRate);
  json::putOptional(j, "inputChannels", e.inputChannels);
  json::putOptional(j, "outputChannels", e.outputChannels);
  json::putOptional(j, "error", e.error);
  return j;
}

} // namespace

void to_json(json::Json& j, const RecordingDiagnosticEvent& event) {
  j = eventObject<json::Json>(event);
}

void to_json(json::OrderedJson& j, const RecordingDiagnosticEvent& event) {
  j = eventObject<json::OrderedJson>(event);
}

// Each field is assigned, so nothing of the previous content of e survives a full read. A throw
// partway leaves the fields before it changed. Keys not named here are not looked at.
void from_json(const json::Json& j, RecordingDiagnosticEvent& e) {
  using E = RecordingDiagnosticEvent;
  e.name = json::requiredField<E::Name>(j, "name");
  e.state = json::optionalField<E::State>(j, "state");
  e.fromState = json::optionalField<E::State>(j, "fromState");
  e.result = json::optionalField<E::Result>(j, "result");
  e.intent = json::optionalField<E::Intent>(j, "intent");
  e.launchReason = json::optionalField<E::LaunchReason>(j, "launchReason");
  e.count = json::optionalField<std::int64_t>(j, "count");
  e.attempt = json::optionalField<std::int64_t>(j, "attempt");
  e.elapsedMs = json::optionalField<std::int64_t>(j, "elapsedMs");
  e.shouldResume = json::optionalField<bool>(j, "shouldResume");
  e.isBackground = json::optionalField<bool>(j, "isBackground");
  e.inputRate = json::optionalField<double>(j, "inputRate");
  e.outputRate = json::optionalField<double>(j, "outputRate");
  e.inputChannels = json::optionalField<std::int64_t>(j, "inputChannels");
  e.outputChannels = json::optionalField<std::int64_t>(j, "outputChannels");
  e.error = json::optionalField<DiagnosticError>(j, "error");
}

} // namespace tov
