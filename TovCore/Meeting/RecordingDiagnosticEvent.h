/*
 * Describes one diagnostic event as a flat record: a name plus optional details, of which an event
 * fills those that apply. The StoredCases specializations tie the nested enums to their stored
 * texts, and to_json() and from_json() carry the record to JSON and back. An enum case and its
 * StoredCases entry have to be added together, and a new field has to be added to the JSON
 * functions as well.
 */
#pragma once

#include "TovCore/Support/DiagnosticError.h"
#include "TovCore/Support/Json.h"
#include "TovCore/Support/StoredText.h"

#include <cstdint>
#include <optional>

namespace tov {

// One structured event in the life of a recording. Built with named fields, e.g.
//   RecordingDiagnosticEvent{.name = Name::micConfigurationChanged, .attempt = 2,
//                            .inputRate = 48000.0, .inputChannels = 2}
// so that the rates (reals) and channel counts (integers) cannot be swapped.
struct RecordingDiagnosticEvent {
  enum class Name {
    appLaunch,
    sceneActive,
    sceneInactive,
    sceneBackground,
    appWillTerminate,
    memoryWarning,
    audioInterruptionBegan,
    audioInterruptionEnded,
    routeChanged,
    mediaServicesReset,
    stateTransition,
    recoveryAttempt,
    recoveryResult,
    micConfigurationChanged,
    micTapFailure,
    intentEntered,
    intentReturned,
    deepLinkOpened,
    launchRecovery,
    backgroundTaskBegan,
    backgroundTaskExpired,
    backgroundTaskEnded,
  };
  // Shared by state and fromState, so a transition is written as a pair from one vocabulary, for
  // example fromState = recording and state = suspended.
  enum class State {
    idle,
    starting,
    monitoring,
    recording,
    suspended,
    waitingForUser,
    stopping,
    failed,
    recovering,
    ending,
    active,
    inactive,
    background,
  };
  enum class Result { success, failure, cancelled, ignored, needsUserAction };
  enum class Intent { stop, pause, resume };
  enum class LaunchReason { coldStart, intent, deepLink, audioRecovery, unknown };

  // The one field that is not optional: an event built without a name reads as appLaunch, so name
  // it explicitly. Designated initializers must follow the declaration order, so moving a field
  // can break code that builds events.
  Name name = Name::appLaunch;
  std::optional<State> state;      // after the event
  std::optional<State> fromState;  // before a transition
  std::optional<Result> result;
  std::optional<Intent> intent;
  std::optional<LaunchReason> launchReason;
  // An absent count differs from a count of 0: the 0 is written to JSON, the absent one is not,
  // and the two compare unequal.
  std::optional<std::int64_t> count;
  std::optional<std::int64_t> attempt;
  std::optional<std::int64_t> elapsedMs;
  // Has three states: true, false and not given. Testing the optional itself only tells whether a
  // value is present, so a stored false passes that test.
  std::optional<bool> shouldResume;
  std::optional<bool> isBackground;
  std::optional<double> inputRate;   // Hz
  std::optional<double> outputRate;  // Hz
  std::optional<std::int64_t> inputChannels;
  std::optional<std::int64_t> outputChannels;
  // The defaulted comparison below includes this field, so it relies on DiagnosticError having an
  // == of its own.
  std::optional<DiagnosticError> error;

  // Rates compare as doubles: a rate that is not a number never compares equal.
  friend bool operator==(const RecordingDiagnosticEvent&, const RecordingDiagnosticEvent&) = default;
};

// The text is the stored format, not the enumerator. An enumerator can be renamed as long as its
// text stays, but a changed text makes events stored earlier fail to decode, because an unknown
// case is rejected.
template <>
struct StoredCases<RecordingDiagnosticEvent::Name> {
  using N = RecordingDiagnosticEvent::Name;
  // The array's length is deduced from its entries, so the array itself does not reveal a
  // forgotten case.
  static constexpr std::array cases{
      StoredCase{N::appLaunch, u"appLaunch"},
      StoredCase{N::sceneActive, u"sceneActive"},
      StoredCase{N::sceneInactive, u"sceneInactive"},
      StoredCase{N::sceneBackground, u"sceneBackground"},
      StoredCase{N::appWillTerminate, u"appWillTerminate"},
      StoredCase{N::memoryWarning, u"memoryWarning"},
      StoredCase{N::audioInterruptionBegan, u"audioInterruptionBegan"},
      StoredCase{N::audioInterruptionEnded, u"audioInterruptionEnded"},
      StoredCase{N::routeChanged, u"routeChanged"},
      StoredCase{N::mediaServicesReset, u"mediaServicesReset"},
      StoredCase{N::stateTransition, u"stateTransition"},
      StoredCase{N::recoveryAttempt, u"recoveryAttempt"},
      StoredCase{N::recoveryResult, u"recoveryResult"},
      StoredCase{N::micConfigurationChanged, u"micConfigurationChanged"},
      StoredCase{N::micTapFailure, u"micTapFailure"},
      StoredCase{N::intentEntered, u"intentEntered"},
      StoredCase{N::intentReturned, u"intentReturned"},
      StoredCase{N::deepLinkOpened, u"deepLinkOpened"},
      StoredCase{N::launchRecovery, u"launchRecovery"},
      StoredCase{N::backgroundTaskBegan, u"backgroundTaskBegan"},
      StoredCase{N::backgroundTaskExpired, u"backgroundTaskExpired"},
      StoredCase{N::backgroundTaskEnded, u"backgroundTaskEnded"},
  };
};
// Stands after the struct because a nested enum can be named from outside only once the struct is
// complete, and in the header so that code using StoredCases for this enum sees this
// specialization.
template <>
struct StoredCases<RecordingDiagnosticEvent::State> {
  using S = RecordingDiagnosticEvent::State;
  static constexpr std::array cases{
      StoredCase{S::idle, u"idle"},
      StoredCase{S::starting, u"starting"},
      StoredCase{S::monitoring, u"monitoring"},
      StoredCase{S::recording, u"recording"},
      StoredCase{S::suspended, u"suspended"},
      StoredCase{S::waitingForUser, u"waitingForUser"},
      StoredCase{S::stopping, u"stopping"},
      StoredCase{S::failed, u"failed"},
      StoredCase{S::recovering, u"recovering"},
      StoredCase{S::ending, u"ending"},
      StoredCase{S::active, u"active"},
      StoredCase{S::inactive, u"inactive"},
      StoredCase{S::background, u"background"},
  };
};
// Texts are looked up per enum: "failure" belongs here, while State has "failed", and neither is
// valid in place of the other.
template <>
struct StoredCases<RecordingDiagnosticEvent::Result> {
  using R = RecordingDiagnosticEvent::Result;
  static constexpr std::array cases{StoredCase{R::success, u"success"},
                                    StoredCase{R::failure, u"failure"},
                                    StoredCase{R::cancelled, u"cancelled"},
                                    StoredCase{R::ignored, u"ignored"},
                                    StoredCase{R::needsUserAction, u"needsUserAction"}};
};
template <>
struct StoredCases<RecordingDiagnosticEvent::Intent> {
  using I = RecordingDiagnosticEvent::Intent;
  static constexpr std::array cases{StoredCase{I::stop, u"stop"}, StoredCase{I::pause, u"pause"},
                                    StoredCase{I::resume, u"resume"}};
};
// "unknown" is an ordinary entry and no fallback: a text that is not in this table is rejected,
// not read as unknown. It also differs from an absent launchReason, which writes no key.
template <>
struct StoredCases<RecordingDiagnosticEvent::LaunchReason> {
  using L = RecordingDiagnosticEvent::LaunchReason;
  static constexpr std::array cases{StoredCase{L::coldStart, u"coldStart"},
                                    StoredCase{L::intent, u"intent"},
                                    StoredCase{L::deepLink, u"deepLink"},
                                    StoredCase{L::audioRecovery, u"audioRecovery"},
                                    StoredCase{L::unknown, u"unknown"}};
};

// JSON: an object keyed by the field names, in field order in the ordered form; "name" is
// always written, absent fields are left out. Decoding requires "name", reads a missing or
// null key as absent and throws JsonError for an unknown case or a value of the wrong type.
void to_json(json::Json& j, const RecordingDiagnosticEvent& event);
void to_json(json::OrderedJson& j, const RecordingDiagnosticEvent& event);
// Reads the plain form; key order does not matter, as each field is fetched by its key.
void from_json(const json::Json& j, RecordingDiagnosticEvent& event);

} // namespace tov
