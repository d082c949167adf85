/*
 * Runs the on-device speech engine end to end against an installed English model and a recorded
 * phrase. Most tests build a WAV in memory, pass it through the fixture's provider, which decodes
 * with the shared engine, and block in runToEnd until the coroutine finishes. The results are
 * checked for words and rising segment times, or for the kind of error raised. Model lookup is
 * asked of the engine directly, including one pointed at an empty folder.
 */
#include "ProvidersTestSupport.h"
#include "SpeechTestSupport.h"

#include "TovCore/Support/Async.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovProviders/Speech/LocalSpeechASRProvider.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"
#include "support/AsyncTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tov {
namespace {

class OnDeviceSpeech : public ::testing::Test {
protected:
  // A fatal failure here makes GoogleTest skip the test body, so a machine lacking the model or
  // the recording reports a failure naming the package instead of a confusing decoding error.
  void SetUp() override {
    if (engine->modelStatusNow(QStringLiteral("en_US")) != LocalSpeechModelStatus::ready)
      GTEST_FAIL() << "pocketsphinx-en-us is not installed (scripts/install-deps)";
    if (!QFile::exists(test::goForwardRawPath()))
      GTEST_FAIL() << "pocketsphinx-testdata is not installed (scripts/install-deps)";
  }

  QCoro::Task<TranscriptionResult> transcribe(QByteArray wav, CancelToken cancel = {}) {
    return provider.transcribe({std::move(wav), QStringLiteral("mic-0000.wav"), QStringLiteral("audio/wav"), std::chrono::seconds(3)}, {},
                               std::move(cancel));
  }

  // Order matters: the provider's initializer reads both members above it, and reverse destruction
  // removes the folder only after the provider is gone.
  QTemporaryDir runtime;
  std::shared_ptr<SystemSpeechEngine> engine = std::make_shared<SystemSpeechEngine>();
  LocalSpeechASRProvider provider{QStringLiteral("en_US"), engine, runtime.path()};
};

void expectGoForward(const TranscriptionResult& result) {
  SCOPED_TRACE(result.text.toStdString());
  EXPECT_TRUE(result.text.contains(QStringLiteral("forward")));
  EXPECT_TRUE(result.text.contains(QStringLiteral("meters")));
  ASSERT_TRUE(result.segments && !result.segments->isEmpty());
  // Starting at zero also rejects a negative first offset. Phrases may touch, as with 0.0–0.8 then
  // 0.8–1.5, but may not overlap or be empty.
  std::chrono::duration<double> previousEnd{0};
  for (const TimedText& piece : *result.segments) {
    EXPECT_GE(piece.startOffset, previousEnd);
    EXPECT_GT(piece.endOffset, piece.startOffset);
    // PocketSphinx marks silence as <sil>, noises as [NOISE] and alternate pronunciations as
    // word(2); none of these may reach the transcript.
    EXPECT_FALSE(piece.text.contains(u'<') || piece.text.contains(u'[') || piece.text.contains(u'('));
    previousEnd = piece.endOffset;
  }
}

// Recorded speech, "go forward ten meters", in timed phrases.
TEST_F(OnDeviceSpeech, TranscribesRecordedSpeechWithRisingTimes) {
  expectGoForward(test::runToEnd(transcribe(test::goForwardWav())));
}

TEST_F(OnDeviceSpeech, TwoCallsAtOnceBothSucceed) {
  const auto [first, second] = test::runToEnd(whenAll(
      CancelToken(), [&](CancelToken token) { return transcribe(test::goForwardWav(), token); },
      [&](CancelToken token) { return transcribe(test::goForwardWav(), token); }));
  expectGoForward(first);
  expectGoForward(second);
  // Both calls share one provider and engine, so differing text would mean one decoding had
  // disturbed the other.
  EXPECT_EQ(first.text, second.text);
}

TEST_F(OnDeviceSpeech, KnowsWhichModelsItHas) {
  for (const char* chinese : {"zh_CN", "yue_CN", "zh_TW", "zh_HK"})
    EXPECT_EQ(test::runToEnd(engine->modelStatus(QString::fromLatin1(chinese))), LocalSpeechModelStatus::unsupported)
        << chinese;
  EXPECT_EQ(test::runToEnd(engine->modelStatus(QStringLiteral("en_US"))), LocalSpeechModelStatus::ready);

  QTemporaryDir empty;
  SystemSpeechEngine elsewhere(empty.path());
  EXPECT_EQ(test::runToEnd(elsewhere.modelStatus(QStringLiteral("en_US"))), LocalSpeechModelStatus::notInstalled);
  const auto error = test::providerErrorOf([&] { test::runToEnd(elsewhere.prepareModel(QStringLiteral("en_US"))); });
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->message().contains(QStringLiteral("pocketsphinx-en-us")));

  // The engine is there when its model is, whatever language the user speaks.
  EXPECT_TRUE(LocalSpeech::defaultEngine());
  EXPECT_FALSE(LocalSpeech::defaultEngine(empty.path()));
}

// Audio the engine cannot read fails the call instead of passing for silence.
TEST_F(OnDeviceSpeech, UnreadableAudioFailsTheCall) {
  struct Case {
    const char* name;
    QByteArray data;
  };
  const Case cases[] = {
      {"not a WAV file", "plain text, not audio"},
      {"no samples", test::speechWav(QByteArray())},
      {"44.1 kHz stereo", [] {
         // In this 44-byte header the channel count sits at offset 22 and the sample rate at 24,
         // so the patches alter the declared format while the 400 data bytes stay.
         QByteArray wav = test::speechWav(QByteArray(400, '\1'));
         const std::uint16_t stereo = 2;
         const std::uint32_t rate = 44100;
         wav.replace(22, 2, reinterpret_cast<const char*>(&stereo), 2);
         wav.replace(24, 4, reinterpret_cast<const char*>(&rate), 4);
         return wav;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = test::providerErrorOf([&] { test::runToEnd(transcribe(c.data)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->category(), ProviderErrorCategory::transient);
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("本机转写失败：")));
  }
}

TEST_F(OnDeviceSpeech, CancellingStopsTheDecoding) {
  CancelToken cancel;
  // Cancelled before the call begins, so no timing is involved; it must surface as CancelledError,
  // not as a failed transcription.
  cancel.cancel();
  EXPECT_THROW(test::runToEnd(transcribe(test::goForwardWav(), cancel)), CancelledError);
}

} // namespace
} // namespace tov
