/*
 * Turns enumeration values and stored texts into what the user reads in the current language. The
 * label() functions mostly go through lookUp(), which asks Qt's translator with the Chinese text
 * as key and a comment to separate equal texts. Speaker labels, run messages and the built-in
 * project's name are recognised by their stored form and replaced on display, so the stored data
 * does not depend on the language. What is not recognised passes through unchanged. Nothing is
 * cached here, so each call looks its text up afresh.
 */
#include "TovEngine/DisplayTexts.h"

#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovCore/Meeting/CleanupPolicy.h"
#include "TovCore/Meeting/CoreMessage.h"
#include "TovCore/Meeting/MeetingTypes.h"
#include "TovCore/Meeting/RetentionPolicy.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Support/Localized.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/ProjectRecord.h"

#include <QCoreApplication>

namespace tov {
namespace {

// Same table as localized(); the comment tells apart equal Chinese texts of other places.
QString lookUp(const char* chineseText, const char* comment) {
  // With no matching entry translate() returns the source, so the Chinese text shows. Text and
  // comment together select the entry: after a change to either, the entry made for the old pair
  // is no longer matched.
  return QCoreApplication::translate("Colloquay", chineseText, comment);
}

QString lookUp(const QString& chineseText, const char* comment) {
  // The temporary UTF-8 array lives until the end of this statement, which covers the whole call.
  // Keeping the pointer in a variable first would leave it dangling.
  return lookUp(chineseText.toUtf8().constData(), comment);
}

} // namespace

QString meetingNotFoundText() {
  return localized("找不到这场会议");
}

// The key is produced at run time by chineseTitle(), so a reworded title there needs its table
// entry reworded as well. The labels for detail level, retention and blocker depend on their
// source functions in the same way.
QString label(NoteForm form) {
  return lookUp(chineseTitle(form), "纪要形式");
}

QString label(DetailLevel detail) {
  return lookUp(chineseTitle(detail), "纪要详略");
}

QString label(OutputLanguage language) {
  constexpr const char* comment = "输出语言选项";
  switch (language) {
  case OutputLanguage::automatic:
    return lookUp("跟随会议", comment);
  case OutputLanguage::zhHans:
    return lookUp("简体中文", comment);
  case OutputLanguage::english:
    return lookUp("英文", comment);
  }
  // Reached by a value that no case names. Leaving out a default case lets the compiler warn about
  // a new enumerator without a label; the other switches here do the same.
  return {};
}

QString label(RetentionPolicy policy) {
  return lookUp(title(policy), "录音保留时长");
}

QString label(CleanupBlocker blocker) {
  return lookUp(message(blocker), "无法删除录音的原因");
}

QString label(Track track) {
  constexpr const char* comment = "音轨名";
  switch (track) {
  case Track::mic:
    return lookUp("麦克风", comment);
  case Track::system:
    return lookUp("电脑声音", comment);
  }
  return {};
}

// Passes on displayName() as it is, with no lookUp() of its own.
QString label(HotwordCategory category) {
  return displayName(category);
}

QString label(LearningCardType type) {
  constexpr const char* comment = "学习卡类型";
  switch (type) {
  case LearningCardType::conceptCard:
    return lookUp("概念", comment);
  case LearningCardType::mechanism:
    return lookUp("机制", comment);
  case LearningCardType::caseStudy:
    return lookUp("案例", comment);
  case LearningCardType::qa:
    return lookUp("问答", comment);
  case LearningCardType::followUp:
    return lookUp("追问", comment);
  case LearningCardType::opinion:
    return lookUp("观点", comment);
  }
  return {};
}

QString label(NoteSource source) {
  constexpr const char* comment = "纪要版本来源";
  switch (source) {
  case NoteSource::automatic:
    return lookUp("自动生成", comment);
  case NoteSource::regenerated: {
    // Its key is not its text: with no entry for the key the plain text shows.
    constexpr const char* key = "重新生成（版本来源）";
    const QString text = lookUp(key, comment);
    // Getting the key back means the lookup missed. Without this test the bracketed remark in the
    // key would appear on screen.
    return text == QString::fromUtf8(key) ? QStringLiteral("重新生成") : text;
  }
  case NoteSource::manualEdit:
    return lookUp("手动编辑", comment);
  case NoteSource::nameUpdate:
    return lookUp("人名更新", comment);
  case NoteSource::correction:
    return lookUp("纠错", comment);
  }
  return {};
}

namespace SpeakerText {

// Matches the whole stored label exactly, so a name that merely contains "我" is left alone. The
// comparison uses the stored Chinese, never a translated label.
QString display(const QString& storedSpeaker) {
  if (storedSpeaker == u"我")
    return lookUp("我", "转写说话人：麦克风一侧（本人）");
  if (storedSpeaker == u"对方")
    return lookUp("对方", "转写说话人：电脑声音一侧（其他人）");
  return storedSpeaker;
}

} // namespace SpeakerText

namespace CoreMessageText {

// Parses the stored text and words it again by kind. A failure's detail may itself be such a
// message, so it goes through display() again; the recursion stops at a detail that does not parse
// or at a kind that carries none.
QString display(const QString& storedText) {
  const auto message = CoreMessage::parseMessage(storedText);
  if (!message)
    return storedText;
  switch (message->kind()) {
  // With 2 of 5 parts completed and part 3 failed, the Chinese text reads "已完成 2/5 部分；第 3 部分失败："
  // followed by the detail.
  case CoreMessage::Kind::partFailed:
    // One arg() call fills all four at once, so a "%1" inside the detail stays as it is.
    return localized("已完成 %1/%2 部分；第 %3 部分失败：%4")
        .arg(QString::number(message->completed()), QString::number(message->total()),
             QString::number(message->part()), display(message->detail()));
  case CoreMessage::Kind::consolidationFailed:
    return localized("各部分已完成，全局成文失败：%1。分部结果已保留，可继续生成。")
        .arg(display(message->detail()));
  case CoreMessage::Kind::runInterrupted:
    return localized("上次运行中断，等待恢复");
  case CoreMessage::Kind::consolidationInterrupted:
    return localized("上次全局成文中断，等待恢复");
  case CoreMessage::Kind::cancelled:
    return localized("已取消");
  case CoreMessage::Kind::noVisibleContent:
    return localized("没有生成可见正文");
  case CoreMessage::Kind::partNoVisibleContent:
    return localized("本部分没有返回可见正文");
  case CoreMessage::Kind::partTruncated:
    return localized("本部分在续写后仍被输出上限截断");
  case CoreMessage::Kind::consolidationNoVisibleContent:
    return localized("全局成文没有返回可见正文");
  case CoreMessage::Kind::consolidationTruncated:
    return localized("全局成文在续写后仍被输出上限截断");
  case CoreMessage::Kind::outlineUnparseable:
    return localized("模型返回的大纲格式无法识别");
  }
  // A kind without a case shows its stored text rather than nothing, unlike the empty result of
  // label().
  return storedText;
}

} // namespace CoreMessageText

namespace ProjectNameText {

// Deliberately not localized: this is the value compared with stored names, and a translated one
// would stop matching in other languages.
QString systemName() {
  return QStringLiteral("未分类");
}

QString uncategorizedLabel() {
  return localized("未分类");
}

// Both conditions are needed: a system project the user renamed keeps its new name, and an
// ordinary project that happens to be called "未分类" is not translated. The label is a function so
// that it is looked up only when used.
QString displayNameIfSystem(const QString& name, bool isSystem,
                            const std::function<QString()>& label) {
  return isSystem && name == systemName() ? label() : name;
}

// For callers that hold only an ID: the project counts as the system one when its ID is the fixed
// uncategorized ID.
QString displayNameForID(const QString& name, const QString& projectID,
                         const std::function<QString()>& label) {
  return displayNameIfSystem(name, projectID == ProjectRecord::uncategorizedID(), label);
}

QString displayName(const ProjectRecord& project) {
  return displayNameIfSystem(project.name, project.isSystem, uncategorizedLabel);
}

} // namespace ProjectNameText

} // namespace tov
