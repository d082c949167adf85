/*
 * Runs the on-device speech provider against a scripted engine and checks the locale, model and
 * service description chosen for it. A call asks the engine for the model's status, has a missing
 * model prepared, and then hands over the path of a temporary copy of the audio. The engine notes
 * what it sees during the call, because the copy is gone once the call ends. The tests read those
 * notes afterwards, and they carry over from call to call within one test.
 */
#include "ProvidersTestSupport.h"
#include "SpeechTestSupport.h"

#include "TovProviders/Speech/LocalSpeech.h"
#include "TovProviders/Speech/LocalSpeechASRProvider.h"
#include "TovProviders/Speech/LocalSpeechEngine.h"
#include "support/AsyncTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tov {
namespace {

using namespace std::chrono_literals;

// An engine that records what it was asked and answers as scripted; it looks at the chunk
// copy while it is there.
class ScriptedEngine final : public LocalSpeechEngine {
public:
  LocalSpeechModelStatus status = LocalSpeechModelStatus::ready;
  std::optional<ProviderError> prepareFailure;
  std::optional<ProviderError> transcribeFailure;
  QList<TimedText> pieces;

  int prepareCalls = 0;
  QStringList seenLocales;
  QString seenPath;
  QByteArray seenBytes;
  QFile::Permissions seenFolderPermissions;

  QCoro::Task<LocalSpeechModelStatus> modelStatus(QString localeID) override {
    seenLocales.append(localeID);
    co_return status;
  }
  QCoro::Task<void> prepareModel(QString) override {
    // Counted before the throw, so failed preparations count too. The status is left as scripted:
    // a successful preparation does not turn it to ready.
    ++prepareCalls;
    if (prepareFailure)
      throw *prepareFailure;
    co_return;
  }
  QCoro::Task<QList<TimedText>> transcribe(QString filePath, QString, CancelToken) override {
    // Noted before anything can fail, so an empty seenPath means that no file ever reached the
    // engine.
    seenPath = filePath;
    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly))
      seenBytes = file.readAll();
    // The inner QFileInfo yields the path of the folder holding the copy; the outer one reads that
    // folder's permissions, not the file's.
    seenFolderPermissions = QFileInfo(QFileInfo(filePath).path()).permissions();
    if (transcribeFailure)
      throw *transcribeFailure;
    // Without the copy, pieces would be empty after the call, and tests that compare the result
    // with it would fail.
    co_return QList<TimedText>(pieces);  // a copy: QCoro moves from what co_return names
  }
};

class LocalSpeechProvider : public ::testing::Test {
protected:
  TranscriptionResult transcribe(const QByteArray& data, TranscriptionOptions options = {}) {
    // Each call gets a new provider but the same engine, so counts and seen values add up over
    // several calls in a test.
    LocalSpeechASRProvider provider(QStringLiteral("en_US"), engine, runtime.path());
    return test::runToEnd(provider.transcribe({data, QStringLiteral("mic-0000.wav"), QStringLiteral("audio/wav"), 3s},
                                              std::move(options), CancelToken()));
  }
  std::optional<ProviderError> failure(const QByteArray& data) {
    return test::providerErrorOf([&] { transcribe(data); });
  }
  // Whatever happened, nothing of a call is left behind.
  void expectNothingLeft() const {
    // Hidden entries and folders are listed as well, so a leftover dot file or an emptied private
    // folder also fails the check.
    EXPECT_TRUE(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  }

  QTemporaryDir runtime;
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
};

// The pieces join without a separator and only the outer blanks go; the pieces stay as given.
TEST_F(LocalSpeechProvider, JoinsThePiecesAndKeepsThemAsSegments) {
  // Joined as they stand the pieces give " go, forward ", and trimming the ends leaves "go,
  // forward".
  engine->pieces = {{0.0s, 0.5s, QStringLiteral(" go")}, {0.5s, 0.6s, QStringLiteral(",")},
                    {0.7s, 1.4s, QStringLiteral(" forward ")}};
  const QByteArray wav = test::speechWav(QByteArray(3200, '\0'));
  const TranscriptionResult result = transcribe(wav, {QStringLiteral("zh"), QStringLiteral("热词")});
  EXPECT_EQ(result, (TranscriptionResult{QStringLiteral("go, forward"), engine->pieces, std::nullopt}));
  // The options passed above name zh, yet the engine is asked once, for the locale the provider
  // was built with.
  EXPECT_EQ(engine->seenLocales, QStringList{QStringLiteral("en_US")});
  EXPECT_EQ(engine->seenBytes, wav);
  EXPECT_TRUE(QFileInfo(engine->seenPath).fileName().startsWith(QStringLiteral("local-speech-")));
  expectNothingLeft();
}

// The copy of the meeting's audio sits in a folder only its owner may enter, inside the
// runtime folder, never in a shared temporary folder.
TEST_F(LocalSpeechProvider, CopiesTheChunkIntoAPrivateFolder) {
  (void)transcribe(test::speechWav(QByteArray(320, '\0')));
  // The slash matters: without it a sibling folder whose name merely begins with the runtime
  // folder's name would match.
  EXPECT_TRUE(engine->seenPath.startsWith(runtime.path() + u'/'));
  EXPECT_EQ(engine->seenFolderPermissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                             QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
            QFile::Permissions());
  // Guards the check above, which would also hold for the empty permissions left when no folder
  // was seen.
  EXPECT_TRUE(engine->seenFolderPermissions.testFlag(QFile::ReadOwner));
}

TEST_F(LocalSpeechProvider, FailuresLeaveNoCopyBehind) {
  // The engine throws only after reading the file, so a copy did exist and had to be removed on
  // the error path.
  engine->transcribeFailure = ProviderError::transient(QStringLiteral("本机转写失败：坏文件"));
  EXPECT_EQ(failure(test::speechWav(QByteArray(320, '\0'))), engine->transcribeFailure);
  expectNothingLeft();
}

// An empty chunk is a failure, never an empty transcript reported as success.
TEST_F(LocalSpeechProvider, AnEmptyChunkFails) {
  const auto error = failure(QByteArray());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->category(), ProviderErrorCategory::transient);
  EXPECT_TRUE(error->message().startsWith(QStringLiteral("本机转写失败：")));
  EXPECT_TRUE(engine->seenPath.isEmpty());
}

TEST_F(LocalSpeechProvider, FollowsTheModelStatus) {
  engine->status = LocalSpeechModelStatus::unsupported;
  // One byte is enough here, as the call ends on the model's status before the engine is given a
  // file.
  EXPECT_EQ(failure("x"), ProviderError::permanent(QStringLiteral("该语言暂不支持本机转写，请在设置中更换识别语言")));

  engine->status = LocalSpeechModelStatus::notInstalled;
  engine->prepareFailure = ProviderError::permanent(QStringLiteral("未安装"));
  EXPECT_EQ(failure("x"), engine->prepareFailure);
  EXPECT_TRUE(engine->seenPath.isEmpty());

  // The status stays notInstalled, so this call has to prepare the model first and then go on to
  // transcribe.
  engine->prepareFailure.reset();
  engine->pieces = {{0s, 1s, QStringLiteral("ok")}};
  EXPECT_EQ(transcribe(test::speechWav(QByteArray(320, '\0'))).text, QStringLiteral("ok"));
  // One failed and one successful preparation; the unsupported language added none.
  EXPECT_EQ(engine->prepareCalls, 2);
  expectNothingLeft();

  // A model still being downloaded is waited for like a missing one, never used as it is.
  engine->status = LocalSpeechModelStatus::downloading;
  // The successful call above left a path here, which would make the last check fail.
  engine->seenPath.clear();
  engine->prepareFailure = ProviderError::transient(QStringLiteral("下载未完成"));
  EXPECT_EQ(failure("x"), engine->prepareFailure);
  EXPECT_EQ(engine->prepareCalls, 3);
  EXPECT_TRUE(engine->seenPath.isEmpty());
}

TEST(LocalSpeech, PicksTheDefaultLocaleFromThePreferredLanguages) {
  // A Chinese entry decides even when it is not the first preference.
  EXPECT_EQ(LocalSpeech::defaultLocaleID({QStringLiteral("en-US"), QStringLiteral("zh-Hant-TW")}), QStringLiteral("zh_CN"));
  EXPECT_EQ(LocalSpeech::defaultLocaleID({QStringLiteral("en-GB"), QStringLiteral("fr")}), QStringLiteral("en_US"));
  EXPECT_EQ(LocalSpeech::defaultLocaleID({}), QStringLiteral("en_US"));
  // The match is case-sensitive: "ZH-cn" does not count as Chinese and falls back to en_US.
  EXPECT_EQ(LocalSpeech::defaultLocaleID({QStringLiteral("ZH-cn")}), QStringLiteral("en_US"));
}

TEST(LocalSpeech, NamesItsLocalesAndDescribesItsService) {
  EXPECT_EQ(LocalSpeech::languageName(QStringLiteral("yue_CN")), QStringLiteral("粤语"));
  EXPECT_EQ(LocalSpeech::languageName(QStringLiteral("en_US")), QStringLiteral("English"));
  EXPECT_EQ(LocalSpeech::languageName(QStringLiteral("fr_FR")), std::nullopt);

  const ProviderDescriptor descriptor = LocalSpeech::descriptor(QStringLiteral("zh_CN"));
  EXPECT_EQ(descriptor.id, QStringLiteral("local-speech"));
  EXPECT_EQ(descriptor.displayName, QStringLiteral("本机转写"));
  // Asserted rather than expected, because fields[0] is read next and must exist.
  ASSERT_EQ(descriptor.fields.size(), 1);
  // The locale passed to descriptor becomes the field's default value, and the supported locales
  // become its choices.
  EXPECT_EQ(descriptor.fields[0], (ConfigField{QStringLiteral("language"), QStringLiteral("识别语言"),
                                                ConfigFieldKind::choice, false, QStringLiteral("zh_CN"),
                                                LocalSpeech::supportedLocaleIDs()}));
  EXPECT_EQ(descriptor.presets, (QList<ProviderPreset>{{QStringLiteral("local"), QStringLiteral("本机转写"), {}, std::nullopt}}));
}

TEST(LocalSpeech, BuildsAProviderForTheConfiguredOrDefaultLocale) {
  auto engine = std::make_shared<ScriptedEngine>();
  // The cast gives access to localeID and yields null if another kind of provider was built. The
  // blanks around yue_CN must be trimmed off.
  const auto configured = std::dynamic_pointer_cast<LocalSpeechASRProvider>(LocalSpeech::makeProvider(
      {QStringLiteral("local-speech"), {{QStringLiteral("language"), QStringLiteral(" yue_CN ")}}}, engine));
  ASSERT_TRUE(configured);
  EXPECT_EQ(configured->localeID(), QStringLiteral("yue_CN"));
  EXPECT_EQ(configured->capabilities(), LocalSpeechASRProvider::defaultCapabilities());
  EXPECT_TRUE(configured->capabilities().returnsTimestamps);

  const auto blank = std::dynamic_pointer_cast<LocalSpeechASRProvider>(LocalSpeech::makeProvider(
      {QStringLiteral("local-speech"), {{QStringLiteral("language"), QStringLiteral("  ")}}}, engine));
  // A value of blanks only counts as not configured. The expected locale is worked out from this
  // machine's own preferred languages, so the test does not depend on where it runs.
  EXPECT_EQ(blank->localeID(), LocalSpeech::defaultLocaleID(LocalSpeech::preferredLanguages()));
}

} // namespace
} // namespace tov
