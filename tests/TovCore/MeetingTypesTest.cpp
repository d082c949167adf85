/*
 * Fixes the stored spelling of the meeting enumerations, the track order of each capture mode, and
 * the arithmetic and JSON form of audio formats. Enumerations are matched exactly, giving an empty
 * optional from stored text and an exception from JSON.
 */
#include "TovCore/Meeting/MeetingTypes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tov;

TEST(MeetingTypes, StoredTextIsExact) {
  EXPECT_EQ(fromStored<Track>(u"mic"), Track::mic);
  for (const char16_t* text : {u"Mic", u" mic", u""})
    EXPECT_EQ(fromStored<Track>(text), std::nullopt) << QString::fromUtf16(text).toStdString();
  EXPECT_EQ(fromStored<MeetingSource>(u"import"), MeetingSource::import);
  EXPECT_EQ(fromStored<MeetingSource>(u"Import"), std::nullopt);
  EXPECT_EQ(toStored(CaptureMode::micAndSystem), QStringLiteral("micAndSystem"));
  EXPECT_EQ(toStored(MeetingStatus::interrupted), QStringLiteral("interrupted"));
}

TEST(MeetingTypes, EnumerationsAreJsonStrings) {
  EXPECT_EQ(json::recordText(json::Json(ChunkStatus::transcribing)), "\"transcribing\"");
  EXPECT_EQ(json::Json("done").get<ChunkStatus>(), ChunkStatus::done);
  EXPECT_THROW((void)json::Json("Done").get<ChunkStatus>(), json::JsonError);
  // A number is refused as well, so an enumerator's position can never stand in for its text.
  EXPECT_THROW((void)json::Json(1).get<ChunkStatus>(), json::JsonError);
}

TEST(MeetingTypes, ModesListTheirTracksMicrophoneFirst) {
  // The order is part of the result, because QList equality compares element by element.
  EXPECT_EQ(tracks(CaptureMode::micAndSystem), (QList<Track>{Track::mic, Track::system}));
  EXPECT_EQ(tracks(CaptureMode::micOnly), QList<Track>{Track::mic});
  EXPECT_TRUE(capturesSystemAudio(CaptureMode::micAndSystem));
  EXPECT_FALSE(capturesSystemAudio(CaptureMode::micOnly));
  ASSERT_EQ(allCases<Track>().size(), 2u);
  EXPECT_EQ(allCases<Track>()[0].value, Track::mic);
}

TEST(AudioFormatSpec, BytesPerSecondRoundsBitsDownToWholeBytes) {
  EXPECT_EQ((AudioFormatSpec{44100.0, 2, 16}.bytesPerSecond()), 44100.0 * 2 * 2);
  // Bits are divided by 8 as whole numbers before multiplying: 12 bits give 1 byte, so 16000 × 1 ×
  // 1, and 7 bits give 0.
  EXPECT_EQ((AudioFormatSpec{16000.0, 1, 12}.bytesPerSecond()), 16000.0);
  EXPECT_EQ((AudioFormatSpec{16000.0, 1, 7}.bytesPerSecond()), 0.0);
  EXPECT_EQ(AudioFormatSpec::speech16kMono.bytesPerSecond(), 32000.0);
}

TEST(AudioFormatSpec, JsonRoundTripAndRequiredKeys) {
  const auto decoded =
      json::parse(std::string_view(R"({"sampleRate":16000,"channelCount":1,"bitsPerSample":16})"))
          .get<AudioFormatSpec>();
  EXPECT_EQ(decoded, AudioFormatSpec::speech16kMono);
  EXPECT_THROW(
      (void)json::parse(std::string_view(R"({"sampleRate":16000,"channelCount":1})")).get<AudioFormatSpec>(),
      json::JsonError);

  json::OrderedJson ordered = AudioFormatSpec{44100.5, 2, 24};
  // Keys keep the order sampleRate, channelCount, bitsPerSample, and the fractional rate survives.
  EXPECT_EQ(json::orderedText(ordered), R"({"sampleRate":44100.5,"channelCount":2,"bitsPerSample":24})");

  // NaN is unequal to itself, so a format holding it does not even equal itself.
  const AudioFormatSpec notANumber{std::nan(""), 1, 16};
  EXPECT_FALSE(notANumber == notANumber);
}
