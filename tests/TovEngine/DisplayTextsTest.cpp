// The display texts of the shared enumerations, speaker labels, run status messages and the
// built-in project, with no translation installed and with a translator that marks every
// text it is asked for.

#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovCore/LLM/OutputLanguage.h"
#include "TovCore/Meeting/CleanupPolicy.h"
#include "TovCore/Meeting/CoreMessage.h"
#include "TovCore/Meeting/MeetingTypes.h"
#include "TovCore/Meeting/RetentionPolicy.h"
#include "TovCore/Notes/NoteForm.h"
#include "TovEngine/DisplayTexts.h"
#include "TovStore/Records/NoteVersionRecord.h"
#include "TovStore/Records/ProjectRecord.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>

namespace tov {
namespace {

// Answers every look-up with the source and its disambiguation, so a test sees which key
// and comment a text was looked up under; answers nothing for `unknownSource`.
class MarkingTranslator : public QTranslator {
public:
  // Left unset it is a null string, which compares equal only to an empty source, so each
  // non-empty text in the context is then answered.
  QString unknownSource;

  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int) const override {
    const QString source = QString::fromUtf8(sourceText);
    // Returning a null string means "not found": QCoreApplication::translate goes on to any other
    // installed translator and in the end gives back the source text itself.
    if (QString::fromUtf8(context) != u"Colloquay" || source == unknownSource)
      return {};
    // The two-argument arg fills both markers in one pass, so a %1 or %2 inside the source stays
    // as it is. Chained calls would put the disambiguation into the source's own placeholders. A
    // look-up without a comment passes a null pointer, which becomes empty text, as in "<人名|>".
    return QStringLiteral("<%1|%2>").arg(source, QString::fromUtf8(disambiguation));
  }
  // No translation file is loaded, so the base class would report the translator as empty, and
  // installTranslator returns false for an empty one.
  bool isEmpty() const override { return false; }
};

// Keeps the marking translator installed for the length of a scope. Code before the declaration
// sees the plain texts, code after it the marked ones.
class Translated {
public:
  explicit Translated(QString unknownSource = {}) {
    m_translator.unknownSource = std::move(unknownSource);
    QCoreApplication::installTranslator(&m_translator);
  }
  // The application keeps only a pointer to the translator, so it is removed here, while the
  // member still exists.
  ~Translated() { QCoreApplication::removeTranslator(&m_translator); }

private:
  MarkingTranslator m_translator;
};

struct LabelCase {
  // A function rather than a string, because the same label is asked for twice, before and after
  // the translator is installed.
  std::function<QString()> label;
  QString shown;      // with no translation installed
  QString lookedUp;   // what the marking translator answers
};

TEST(DisplayTexts, enumerationLabelsAreLookedUpUnderTheirChineseTextAndComment) {
  // Binds one enumeration value into a deferred call; the value's type picks the label overload.
  const auto l = [](auto value) { return [value] { return label(value); }; };
  const QList<LabelCase> cases{
      {l(NoteForm::synthesis), "综合纪要", "<综合纪要|纪要形式>"},
      {l(NoteForm::detailed), "详细纪要", "<详细纪要|纪要形式>"},
      {l(DetailLevel::concise), "简洁", "<简洁|纪要详略>"},
      {l(DetailLevel::balanced), "均衡", "<均衡|纪要详略>"},
      {l(DetailLevel::detailed), "详细", "<详细|纪要详略>"},
      {l(OutputLanguage::automatic), "跟随会议", "<跟随会议|输出语言选项>"},
      {l(OutputLanguage::zhHans), "简体中文", "<简体中文|输出语言选项>"},
      {l(OutputLanguage::english), "英文", "<英文|输出语言选项>"},
      {l(RetentionPolicy::forever), "永久", "<永久|录音保留时长>"},
      {l(RetentionPolicy::days30), "30 天", "<30 天|录音保留时长>"},
      {l(RetentionPolicy::days90), "90 天", "<90 天|录音保留时长>"},
      {l(CleanupBlocker::recording), "正在录音", "<正在录音|无法删除录音的原因>"},
      {l(CleanupBlocker::transcriptionIncomplete), "转写尚未完成", "<转写尚未完成|无法删除录音的原因>"},
      {l(CleanupBlocker::noNotes), "尚未生成纪要", "<尚未生成纪要|无法删除录音的原因>"},
      {l(CleanupBlocker::nothingToDelete), "录音已清理", "<录音已清理|无法删除录音的原因>"},
      {l(Track::mic), "麦克风", "<麦克风|音轨名>"},
      {l(Track::system), "电脑声音", "<电脑声音|音轨名>"},
      // The knowledge tab's existing names, looked up without a comment.
      {l(HotwordCategory::people), "人名", "<人名|>"},
      {l(HotwordCategory::brands), "品牌", "<品牌|>"},
      {l(HotwordCategory::projects), "项目", "<项目|>"},
      {l(HotwordCategory::terms), "术语", "<术语|>"},
      {l(HotwordCategory::other), "其他", "<其他|>"},
      {l(LearningCardType::conceptCard), "概念", "<概念|学习卡类型>"},
      {l(LearningCardType::mechanism), "机制", "<机制|学习卡类型>"},
      {l(LearningCardType::caseStudy), "案例", "<案例|学习卡类型>"},
      {l(LearningCardType::qa), "问答", "<问答|学习卡类型>"},
      {l(LearningCardType::followUp), "追问", "<追问|学习卡类型>"},
      {l(LearningCardType::opinion), "观点", "<观点|学习卡类型>"},
      {l(NoteSource::automatic), "自动生成", "<自动生成|纪要版本来源>"},
      {l(NoteSource::regenerated), "重新生成", "<重新生成（版本来源）|纪要版本来源>"},
      {l(NoteSource::manualEdit), "手动编辑", "<手动编辑|纪要版本来源>"},
      {l(NoteSource::nameUpdate), "人名更新", "<人名更新|纪要版本来源>"},
      {l(NoteSource::correction), "纠错", "<纠错|纪要版本来源>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.label(), c.shown);
    // Installed only after the plain text has been checked, and gone at the end of each pass, so
    // the next row starts untranslated again.
    Translated translated;
    EXPECT_EQ(c.label(), c.lookedUp);
  }
}

TEST(DisplayTexts, regeneratedLabelFallsBackToItsTextWhenTheTableLacksItsKey) {
  // With this one key unanswered, the label is the bare "重新生成". It carries no marks, so the
  // fallback text does not come from a look-up that this translator answers.
  Translated translated(QStringLiteral("重新生成（版本来源）"));
  EXPECT_EQ(label(NoteSource::regenerated), u"重新生成");
}

TEST(DisplayTexts, speakerLabels) {
  EXPECT_EQ(SpeakerText::display(QStringLiteral("我")), u"我");
  EXPECT_EQ(SpeakerText::display(QStringLiteral("对方")), u"对方");
  Translated translated;
  EXPECT_EQ(SpeakerText::display(QStringLiteral("我")), u"<我|转写说话人：麦克风一侧（本人）>");
  EXPECT_EQ(SpeakerText::display(QStringLiteral("对方")),
            u"<对方|转写说话人：电脑声音一侧（其他人）>");
  // Only the whole text counts as a speaker label: "我们" begins with "我" and still comes back
  // unmarked, as does a person's name.
  for (const QString& other : {QString(), QStringLiteral("张三"), QStringLiteral("我们")})
    EXPECT_EQ(SpeakerText::display(other), other);
}

TEST(DisplayTexts, storedStatusMessages) {
  struct Case {
    QString stored;
    QString shown;
  };
  // The %1 is deliberate: it has to come through literally, both when the text stands alone and
  // when it is the detail inside a failure message.
  const QString providerText = QStringLiteral("HTTP 500: upstream %1 failed");
  const QList<Case> cases{
      {providerText, providerText},
      {CoreMessage::partFailed(2, 5, 3, providerText).text(),
       QStringLiteral("已完成 2/5 部分；第 3 部分失败：") + providerText},
      {CoreMessage::partFailed(1, 4, 2, CoreMessage::partTruncated().text()).text(),
       QStringLiteral("已完成 1/4 部分；第 2 部分失败：本部分在续写后仍被输出上限截断")},
      {CoreMessage::consolidationFailed(providerText).text(),
       QStringLiteral("各部分已完成，全局成文失败：") + providerText +
           QStringLiteral("。分部结果已保留，可继续生成。")},
      {CoreMessage::runInterrupted().text(), QStringLiteral("上次运行中断，等待恢复")},
      {CoreMessage::consolidationInterrupted().text(), QStringLiteral("上次全局成文中断，等待恢复")},
      {CoreMessage::cancelled().text(), QStringLiteral("已取消")},
      {CoreMessage::noVisibleContent().text(), QStringLiteral("没有生成可见正文")},
      {CoreMessage::partNoVisibleContent().text(), QStringLiteral("本部分没有返回可见正文")},
      {CoreMessage::consolidationNoVisibleContent().text(),
       QStringLiteral("全局成文没有返回可见正文")},
      {CoreMessage::consolidationTruncated().text(),
       QStringLiteral("全局成文在续写后仍被输出上限截断")},
      {CoreMessage::outlineUnparseable().text(), QStringLiteral("模型返回的大纲格式无法识别")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CoreMessageText::display(c.stored), c.shown) << c.stored.toStdString();

  // The translation of a failure is looked up with numbered placeholders, and its nested
  // detail is translated on its own.
  Translated translated;
  // The marks enclose the whole sentence with 2, 5 and 3 already in place, so the look-up used the
  // template and the numbers went into its answer. The cancelled detail has marks of its own,
  // inside the outer pair.
  EXPECT_EQ(CoreMessageText::display(
                CoreMessage::partFailed(2, 5, 3, CoreMessage::cancelled().text()).text()),
            u"<已完成 2/5 部分；第 3 部分失败：<已取消|>|>");
  // Text that matches no known message is shown as stored even while a translator is installed.
  EXPECT_EQ(CoreMessageText::display(providerText), providerText);
}

TEST(DisplayTexts, builtInProjectName) {
  // Stands in for the translated name, so a replaced name can be told from one passed through
  // unchanged.
  const auto label = [] { return QStringLiteral("Uncategorized"); };
  const QString system = ProjectNameText::systemName();
  EXPECT_EQ(system, u"未分类");
  // The label replaces the name only if the project is the built-in one and still has its original
  // name. The next two checks break one condition each: a renamed built-in project keeps "收件箱",
  // and an ordinary project that happens to be called "未分类" keeps that.
  EXPECT_EQ(ProjectNameText::displayNameIfSystem(system, true, label), u"Uncategorized");
  EXPECT_EQ(ProjectNameText::displayNameIfSystem(QStringLiteral("收件箱"), true, label), u"收件箱");
  EXPECT_EQ(ProjectNameText::displayNameIfSystem(system, false, label), system);
  // The same rule, with the project's ID in place of the flag to tell whether it is the built-in
  // one.
  EXPECT_EQ(ProjectNameText::displayNameForID(system, ProjectRecord::uncategorizedID(), label),
            u"Uncategorized");
  EXPECT_EQ(ProjectNameText::displayNameForID(QStringLiteral("收件箱"),
                                              ProjectRecord::uncategorizedID(), label),
            u"收件箱");
  EXPECT_EQ(ProjectNameText::displayNameForID(system, QStringLiteral("project-1"), label), system);

  ProjectRecord project{.name = system, .isSystem = true};
  // From here on the label comes from the installed translator, since displayName takes no label
  // function. The stored name is still recognised by its untranslated text.
  Translated translated;
  EXPECT_EQ(ProjectNameText::displayName(project), u"<未分类|>");
  project.name = QStringLiteral("收件箱");
  EXPECT_EQ(ProjectNameText::displayName(project), u"收件箱");
  // A fresh record with the same name but without the system flag: the name alone does not get it
  // translated.
  project = ProjectRecord{.name = system, .isSystem = false};
  EXPECT_EQ(ProjectNameText::displayName(project), system);
}

} // namespace
} // namespace tov
