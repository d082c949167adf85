/*
 * Checks the JSON form and equality of recording diagnostic events. An event needs a name; its
 * other fields are optional and are left out of the JSON when unset. Encoding is checked in both
 * key orders, decoding by round trips and by a table of inputs that must throw. Events are built
 * with designated initialisers, which have to follow the declaration order of the members.
 */
#include "TovCore/Meeting/RecordingDiagnosticEvent.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tov;
using Event = RecordingDiagnosticEvent;

namespace {

// Holds a false flag and a rate with a fraction on purpose: the flag must be written and not taken
// for unset, and the rate must keep its half.
Event everyField() {
  return Event{.name = Event::Name::stateTransition,
               .state = Event::State::recording,
               .fromState = Event::State::waitingForUser,
               .result = Event::Result::needsUserAction,
               .intent = Event::Intent::resume,
               .launchReason = Event::LaunchReason::audioRecovery,
               .count = 3,
               .attempt = 2,
               .elapsedMs = 1500,
               .shouldResume = true,
               .isBackground = false,
               .inputRate = 48000.0,
               .outputRate = 44100.5,
               .inputChannels = 2,
               .outputChannels = 1,
               .error = DiagnosticError{DiagnosticError::Domain::sndfile, 4}};
}

Event decoded(std::string_view text) {
  return json::parse(text).get<Event>();
}

} // namespace

TEST(RecordingDiagnosticEvent, EncodesOnlyPresentFields) {
  EXPECT_EQ(json::recordText(json::Json(Event{.name = Event::Name::micTapFailure})),
            R"({"name":"micTapFailure"})");

  const Event failure{.name = Event::Name::micTapFailure,
                      .result = Event::Result::failure,
                      .error = DiagnosticError{DiagnosticError::Domain::ffmpeg, -50}};
  // recordText sorts keys by name, so "error" comes before "name" and "code" before "domain".
  // orderedText below keeps the order name, state, fromState and so on, with the domain first.
  EXPECT_EQ(json::recordText(json::Json(failure)),
            R"({"error":{"code":-50,"domain":"FFmpeg"},"name":"micTapFailure","result":"failure"})");

  EXPECT_EQ(json::orderedText(json::OrderedJson(everyField())),
            R"({"name":"stateTransition","state":"recording","fromState":"waitingForUser",)"
            R"("result":"needsUserAction","intent":"resume","launchReason":"audioRecovery",)"
            R"("count":3,"attempt":2,"elapsedMs":1500,"shouldResume":true,"isBackground":false,)"
            R"("inputRate":48000,"outputRate":44100.5,"inputChannels":2,"outputChannels":1,)"
            R"("error":{"domain":"libsndfile","code":4}})");
}

TEST(RecordingDiagnosticEvent, RoundTripsThroughJson) {
  const Event full = everyField();
  // The rate 48000.0 is written as 48000, so this also requires that a rate can be read from a
  // whole number.
  EXPECT_EQ(decoded(json::recordText(json::Json(full))), full);
  const Event sparse{.name = Event::Name::routeChanged, .isBackground = true};
  EXPECT_EQ(decoded(json::recordText(json::Json(sparse))), sparse);
}

TEST(RecordingDiagnosticEvent, DecodingIsStrictAboutCasesAndTypes) {
  // For an optional field null means the same as leaving it out, and an unknown key is ignored.
  // The name gets no such leniency, as the table below shows.
  const Event nullState = decoded(R"({"name":"appLaunch","state":null,"attempt":null,"extra":[1]})");
  EXPECT_EQ(nullState, Event{.name = Event::Name::appLaunch});

  struct Case {
    const char* name;
    const char* text;
  };
  // JSON types are not converted into each other: "3" and 3.5 are no count, 1 is no boolean and
  // true is no rate. Stored texts must match in letter case, and an error object needs its code.
  const Case failing[] = {
      {"state of another case spelling", R"({"name":"appLaunch","state":"Recording"})"},
      {"missing name", R"({"state":"idle"})"},
      {"null name", R"({"name":null})"},
      {"unknown name", R"({"name":"appCrashed"})"},
      {"name not a string", R"({"name":3})"},
      {"count as text", R"({"name":"appLaunch","count":"3"})"},
      {"count with a fraction", R"({"name":"appLaunch","count":3.5})"},
      {"boolean as number", R"({"name":"appLaunch","shouldResume":1})"},
      {"rate as boolean", R"({"name":"appLaunch","inputRate":true})"},
      {"error not an object", R"({"name":"appLaunch","error":"FFmpeg"})"},
      {"error without code", R"({"name":"appLaunch","error":{"domain":"FFmpeg"}})"},
      {"not an object", R"(["appLaunch"])"},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW((void)decoded(c.text), json::JsonError);
  }
}

TEST(RecordingDiagnosticEvent, EqualityIsMemberWise) {
  const Event plain{.name = Event::Name::recoveryAttempt};
  // An unset attempt differs from a set one, just as 0 differs from 1.
  EXPECT_NE(plain, (Event{.name = Event::Name::recoveryAttempt, .attempt = 1}));
  EXPECT_NE((Event{.name = Event::Name::recoveryAttempt, .attempt = 0}),
            (Event{.name = Event::Name::recoveryAttempt, .attempt = 1}));
  EXPECT_EQ(everyField(), everyField());
  // NaN never equals itself, so an event with such a rate is unequal even to itself and would be
  // no use in a round-trip check.
  const Event noRate{.name = Event::Name::micConfigurationChanged, .inputRate = std::nan("")};
  EXPECT_NE(noRate, noRate);
}

TEST(RecordingDiagnosticEvent, EnumerationsListTheirCasesInOrder) {
  // The sizes are fixed numbers, so adding or removing a case means updating them here; the checks
  // on the last name and the sixth state also catch some changes of order.
  EXPECT_EQ(allCases<Event::Name>().size(), 22u);
  EXPECT_EQ(allCases<Event::State>().size(), 13u);
  EXPECT_EQ(allCases<Event::Result>().size(), 5u);
  EXPECT_EQ(allCases<Event::Intent>().size(), 3u);
  EXPECT_EQ(allCases<Event::LaunchReason>().size(), 5u);
  EXPECT_EQ(allCases<Event::Name>().back().value, Event::Name::backgroundTaskEnded);
  EXPECT_EQ(allCases<Event::State>()[5].text, u"waitingForUser");
  EXPECT_EQ(fromStored<Event::LaunchReason>(u"coldStart"), Event::LaunchReason::coldStart);
  EXPECT_EQ(fromStored<Event::Intent>(u"Stop"), std::nullopt);
}
