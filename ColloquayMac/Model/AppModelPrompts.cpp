// Small settings and meeting attributes the model saves in the store: prompt templates, the
// output language, a meeting's title and its use of the project library; and the defaults
// and summary lines the recording and import forms show.

#include "ColloquayMac/Model/AppModel.h"

#include "ColloquayMac/Model/ModelLog.h"
#include "ColloquayMac/Model/SettingsKeys.h"
#include "TovCore/Knowledge/MeetingTitleRules.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/LLM/PromptCustomization.h"
#include "TovCore/LLM/ProviderModel.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/MeetingActions.h"
#include "TovEngine/PromptTemplateDraft.h"
#include "TovEngine/TitleRunner.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Errors/MeetingStoreError.h"
#include "TovStore/Errors/PromptTemplateError.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>

namespace tov {

namespace {

// A failure prefix immediately followed by the error's own description.
QString prefixed(const char* prefix, const std::exception& error) {
  return localized(prefix) + describeError(error);
}

// The template's own refusal text, or the prefix with the description for other errors.
QString promptTemplateFailure(const char* prefix, const std::exception& error) {
  if (const auto* refusal = dynamic_cast<const PromptTemplateError*>(&error))
    return PromptTemplateDraft::message(refusal->errorCase());
  return prefixed(prefix, error);
}

} // namespace

void AppModel::setOutputLanguage(OutputLanguage language) {
  try {
    m_environment.engine->database()->setOutputLanguage(language, now());
  } catch (const std::exception& error) {
    setErrorMessage(prefixed(QT_TRANSLATE_NOOP("Colloquay", "保存输出语言设置失败："), error));
  }
}

std::optional<QString> AppModel::savePromptTemplate(const PromptTemplateDraft& draft) {
  try {
    return draft.save(*m_environment.engine->database(), now());
  } catch (const std::exception& error) {
    setErrorMessage(promptTemplateFailure(QT_TRANSLATE_NOOP("Colloquay", "保存提示词模板失败："), error));
  }
  return std::nullopt;
}

void AppModel::deletePromptTemplate(const QString& templateID) {
  try {
    m_environment.engine->database()->deletePromptTemplate(templateID, now());
  } catch (const std::exception& error) {
    // A template's own refusal gets the prefix too: the pane shows no other context.
    setErrorMessage(prefixed(QT_TRANSLATE_NOOP("Colloquay", "删除提示词模板失败："), error));
  }
}

void AppModel::setDefaultPromptTemplate(PromptKind kind, const std::optional<QString>& templateID) {
  try {
    m_environment.engine->database()->setDefaultPromptTemplate(kind, templateID, now());
  } catch (const std::exception& error) {
    setErrorMessage(promptTemplateFailure(QT_TRANSLATE_NOOP("Colloquay", "设置默认提示词失败："), error));
  }
}

bool AppModel::hasLLMProvider() const {
  return std::any_of(m_providerConfigs.begin(), m_providerConfigs.end(),
                     [](const ProviderConfigRecord& config) { return config.kind == ProviderKind::llm; });
}

bool AppModel::renameMeeting(const QString& meetingID, const QString& title) {
  try {
    m_environment.engine->database()->renameMeeting(meetingID, title, MeetingTitleSource::manual, now());
    return true;
  } catch (const MeetingTitleError&) {
    return false; // the sheet keeps its field and its own hint
  } catch (const std::exception& error) {
    setErrorMessage(prefixed(QT_TRANSLATE_NOOP("Colloquay", "重命名失败："), error));
  }
  return false;
}

QCoro::Task<void> AppModel::regenerateTitle(const QString& meetingID) {
  return regenerateTitleOf(meetingID);
}

QCoro::Task<void> AppModel::regenerateTitleOf(QString meetingID) {
  if (m_regeneratingTitles.contains(meetingID))
    co_return;
  // One entry changes in place: observers hear of it.
  m_regeneratingTitles.insert(meetingID);
  Q_EMIT regeneratingTitlesChanged();
  const QPointer<AppModel> self(this);
  const std::shared_ptr<EngineEnvironment> engine = m_environment.engine; // outlives the run
  std::optional<TitleRegenerateResult> result;
  try {
    result = co_await engine->title().regenerate(meetingID);
  } catch (const std::exception& error) {
    // The engine is going (the runner itself reports failures as a result).
    qCWarning(modelLog) << "regenerating the title of" << meetingID << "ended:" << error.what();
  }
  if (!self)
    co_return;
  if (result)
    if (std::optional<QString> message = MeetingActions::titleRegenerateMessage(*result))
      setErrorMessage(std::move(message));
  m_regeneratingTitles.remove(meetingID);
  Q_EMIT regeneratingTitlesChanged();
}

void AppModel::setMeetingUsesLibrary(const QString& meetingID, bool useLibrary) {
  try {
    m_environment.engine->database()->setMeetingUseLibrary(meetingID, useLibrary, now());
  } catch (const std::exception& error) {
    setErrorMessage(prefixed(QT_TRANSLATE_NOOP("Colloquay", "保存失败："), error));
  }
}

bool AppModel::defaultUseLibrary() {
  const QVariant stored = QSettings().value(SettingsKeys::useLibrary());
  // The settings file keeps a Bool as the text "true" or "false"; anything else is no Bool.
  if (stored.typeId() == QMetaType::Bool)
    return stored.toBool();
  const QString text = stored.toString();
  if (text == QLatin1String("true") || text == QLatin1String("false"))
    return text == QLatin1String("true");
  return true;
}

std::optional<QString> AppModel::hotwordSummaryText(std::int64_t count, bool serviceTakesHotwords) {
  if (count < 1)
    return std::nullopt;
  if (serviceTakesHotwords)
    return localized("本次将向转写服务和大模型发送 %lld 个热词 / 人名", count);
  return localized("转写服务不支持热词；将向大模型发送 %lld 个热词 / 人名", count);
}

} // namespace tov
