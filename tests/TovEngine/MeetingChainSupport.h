#pragma once

// A whole meeting through the engine, shared by its end-to-end test and its benchmark: the
// stored configurations of the on-device speech service and of the built-in chat service at
// the loopback server, and the server's answers to every runner, each picked by its prompt.

#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovStore/Credentials/CredentialStore.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "tests/TovEngine/RunnerTestSupport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tov::test {

// What the recorded speech says, over and over.
inline const QStringList& spokenWords() {
  static const QStringList words{QStringLiteral("go"), QStringLiteral("forward"),
                                 QStringLiteral("ten"), QStringLiteral("meters")};
  return words;
}

inline QString chainNotesText() {
  return QStringLiteral(
      "## Summary\n\nAlex Chen walked the team through the robot's movement drill: the command "
      "\"go forward ten meters\" was given again and again to check that the recogniser hears "
      "it the same way every time.\n\n## Next steps\n\n- Alex Chen repeats the drill on the new "
      "floor.");
}
inline QString chainTitle() { return QStringLiteral("Robot movement drill"); }
inline QString chainOutlineTopic() { return QStringLiteral("Movement drill"); }
inline QString chainModelName() { return QStringLiteral("test-model"); }

// The loopback server's answers: an outline step, a title, knowledge (one person), and
// notes for whatever else is asked.
inline void answerEveryRunner(TestHttpServer& server) {
  const auto asks = [](const char* marker) {
    return [text = QString::fromUtf8(marker)](const TestHttpServer::Request& request) {
      return request.chatText().contains(text);
    };
  };
  server.answer(asks("<colloquay-outline>"),
                Reply::chatCompletion(QStringLiteral("<colloquay-outline>\n- %1\n"
                                                     "  - Go forward ten meters\n"
                                                     "</colloquay-outline>")
                                          .arg(chainOutlineTopic())));
  server.answer(asks("为这场会议起一个简短的名称"), Reply::chatCompletion(chainTitle()));
  server.answer(asks("纪要沉淀助手"),
                Reply::chatCompletion(QStringLiteral(R"({"people":[{"name":"Alex Chen"}]})")));
  server.answer([](const TestHttpServer::Request&) { return true; },
                streamedReply(chainNotesText()));
}

// The built-in chat service at `endpoint`, default, its key in `credentials`; its id.
inline QString saveLoopbackModel(const AppDatabase& database, CredentialStore& credentials,
                                 const QUrl& endpoint, const QString& apiKey) {
  return database
      .saveProviderConfig(std::nullopt, OpenAIChatLLM::descriptor(), std::nullopt,
                          QStringLiteral("本机模型"),
                          {{QStringLiteral("endpoint"), endpoint.toString()},
                           {QStringLiteral("model"), chainModelName()},
                           {QStringLiteral("thinkingStyle"), QStringLiteral("enable_thinking")},
                           {QStringLiteral("maxTokensParam"), QStringLiteral("max_tokens")},
                           {QStringLiteral("apiKey"), apiKey}},
                          true, credentials, QDateTime::currentDateTimeUtc())
      .id;
}

// The on-device speech service in English; its id.
inline QString saveOnDeviceSpeech(const AppDatabase& database, CredentialStore& credentials) {
  return database
      .saveProviderConfig(std::nullopt, LocalSpeech::descriptor(QStringLiteral("en_US")),
                          std::nullopt, QStringLiteral("本机转写"),
                          {{QString::fromUtf16(LocalSpeech::languageKey), QStringLiteral("en_US")}},
                          true, credentials, QDateTime::currentDateTimeUtc())
      .id;
}

} // namespace tov::test
