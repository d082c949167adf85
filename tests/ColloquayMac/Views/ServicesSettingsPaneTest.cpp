#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Settings/LocalModelStatusView.h"
#include "ColloquayMac/Settings/ProviderConfigForm.h"
#include "ColloquayMac/Settings/ServicesSettingsPane.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LocalTranscriptionSetup.h"
#include "TovProviders/Catalog/KimiPresets.h"
#include "TovProviders/Catalog/OpenAIChatAudioASR.h"
#include "TovProviders/Catalog/OpenAIChatLLM.h"
#include "TovProviders/Catalog/OpenAICompatibleASR.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Http/HttpSession.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovProviders/Speech/LocalSpeechEngine.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"
#include "TovStore/Database/AppDatabase.h"
#include "tests/ColloquayMac/Views/ModelOverLoopback.h"
#include "tests/ColloquayMac/Views/ShownText.h"
#include "tests/ColloquayMac/Views/ViewTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tov {
namespace {

using test::TestHttpServer;

// The item `title` of the add menu's section `heading`.
QAction* menuItem(QMenu& menu, const QString& heading, const QString& title) {
  bool inSection = false;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      inSection = action->text() == heading;
      continue;
    }
    if (inSection && action->text() == title)
      return action;
  }
  return nullptr;
}

struct ShownRow {
  QString title;
  bool isDefault = false;
  std::optional<QString> hotwords;
  friend bool operator==(const ShownRow&, const ShownRow&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ShownRow& row) {
    return out << row.title.toStdString() << (row.isDefault ? " [默认]" : "") << " "
               << row.hotwords.value_or(QStringLiteral("-")).toStdString();
  }
};

// The list as shown: section headings as rows of their own (title only).
std::vector<ShownRow> shownRows(const QListWidget& list) {
  std::vector<ShownRow> rows;
  for (int index = 0; index < list.count(); ++index) {
    QListWidgetItem* item = list.item(index);
    QWidget* widget = list.itemWidget(item);
    if (!(item->flags() & Qt::ItemIsSelectable)) {
      rows.push_back({qobject_cast<QLabel*>(widget)->text()});
      continue;
    }
    ShownRow row{widget->findChild<QLabel*>(QStringLiteral("configTitle"))->toolTip()};
    row.isDefault = widget->findChild<QLabel*>(QStringLiteral("defaultMark")) != nullptr;
    if (auto* hotwords = widget->findChild<QLabel*>(QStringLiteral("hotwordLine")))
      row.hotwords = hotwords->text();
    rows.push_back(row);
  }
  return rows;
}

void selectRow(ServicesSettingsPane& pane, const QString& title) {
  QListWidget& list = *pane.list();
  for (int index = 0; index < list.count(); ++index)
    if (auto* row = list.itemWidget(list.item(index))->findChild<QLabel*>(QStringLiteral("configTitle")))
      if (row->toolTip() == title)
        list.item(index)->setSelected(true);
}

template <class Control>
Control& control(ProviderConfigForm& form, const char* key) {
  auto* found = qobject_cast<Control*>(form.fieldControl(QString::fromUtf8(key)));
  if (!found)
    ADD_FAILURE() << "no control for " << key;
  return *found;
}

class ServicesPaneTest : public test::ModelOverLoopback {
protected:
  ServicesSettingsPane& openPane() {
    m_pane = std::make_unique<ServicesSettingsPane>(model());
    m_pane->show();
    QApplication::processEvents();
    return *m_pane;
  }
  void TearDown() override {
    m_pane.reset();
    test::ModelOverLoopback::TearDown();
  }
  [[nodiscard]] EngineEnvironment& engine() { return *model().environment().engine; }
  [[nodiscard]] QList<ProviderConfigRecord> stored(ProviderKind kind) {
    return database().fetchProviderConfigsOfKind(kind);
  }
  QString saveLLM(const QString& name, const QString& key) {
    return database()
        .saveProviderConfig(std::nullopt, OpenAIChatLLM::descriptor(), std::nullopt, name,
                            {{QStringLiteral("endpoint"), m_server.url().toString()},
                             {QStringLiteral("model"), QStringLiteral("test-model")},
                             {QStringLiteral("apiKey"), key}},
                            false, engine().credentials(), now())
        .id;
  }
  std::optional<QString> secret(const QString& configID) {
    return engine().credentials().read(configID, QStringLiteral("apiKey"));
  }

  std::unique_ptr<ServicesSettingsPane> m_pane;
};

// With only the seeded language model: both sections, nothing selected, the remove button
// off, and the prompt to choose or add with its add menu.
TEST_F(ServicesPaneTest, startsWithNothingChosen) {
  ServicesSettingsPane& pane = openPane();
  EXPECT_EQ(shownRows(*pane.list()),
            (std::vector<ShownRow>{{QStringLiteral("转写服务")},
                              {QStringLiteral("大模型服务")},
                              {QStringLiteral("本机模型"), true}}));
  EXPECT_FALSE(pane.removeButton()->isEnabled());
  EXPECT_EQ(pane.form(), nullptr);
  ASSERT_NE(pane.detailMessage(), nullptr);
  EXPECT_EQ(pane.detailMessage()->findChild<QLabel*>(QStringLiteral("messageTitle"))->text(),
            QStringLiteral("选择或添加一个服务配置"));
  auto* add = pane.detailMessage()->findChild<QPushButton*>(QStringLiteral("addServiceAction"));
  ASSERT_NE(add, nullptr);
  // It opens its menu itself, so the button draws no menu arrow.
  EXPECT_EQ(add->menu(), nullptr);
  auto* addMenu = add->findChild<QMenu*>(QStringLiteral("addServiceActionMenu"));
  ASSERT_NE(addMenu, nullptr);
  EXPECT_NE(menuItem(*addMenu, QStringLiteral("转写服务"), QStringLiteral("硅基流动")), nullptr);
  EXPECT_EQ(pane.width(), 720);
  EXPECT_EQ(pane.height(), 460);
  // Like every other button it follows a change of appearance while the pane is open.
  test::expectButtonFollowsAppearance(*add);
  test::saveShot(pane, QStringLiteral("services-nothing-chosen"));
}

// The add menu: per available service its presets, then a custom item; the first of its
// kind is made the default, a second is not.
TEST_F(ServicesPaneTest, addMenuStartsUnsavedDraftsFromPresets) {
  ServicesSettingsPane& pane = openPane();
  QMenu& menu = *pane.addButton()->menu();
  struct Case {
    const char* heading;
    const char* item;
    const char* name;
    std::optional<QString> presetID;
    bool makeDefault;
  };
  const Case cases[] = {
      {"转写服务", "硅基流动", "硅基流动", QStringLiteral("siliconflow"), true},
      {"转写服务", "对话式音频识别（自定义）", "对话式音频识别", std::nullopt, true},
      {"大模型服务", "DeepSeek", "DeepSeek", QStringLiteral("deepseek-llm"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    QAction* item = menuItem(menu, QString::fromUtf8(c.heading), QString::fromUtf8(c.item));
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_TRUE(pane.draft().has_value());
    EXPECT_FALSE(pane.draft()->id.has_value());
    EXPECT_EQ(pane.draft()->displayName, QString::fromUtf8(c.name));
    EXPECT_EQ(pane.draft()->presetID, c.presetID);
    EXPECT_EQ(pane.draft()->makeDefault, c.makeDefault);
    EXPECT_FALSE(pane.selectedID().has_value());
    ASSERT_NE(pane.form(), nullptr);
    EXPECT_EQ(pane.form()->nameField()->text(), QString::fromUtf8(c.name));
    EXPECT_EQ(pane.form()->defaultSwitch()->isChecked(), c.makeDefault);
    EXPECT_EQ(pane.form()->deleteButton(), nullptr);
  }
}

// Adding a preset and saving: the row appears with "默认", the key goes to the keyring and
// never into the stored fields; the first save brings a fresh form for the stored
// configuration (no result line, a delete button), and saving again (with Return) updates
// the same one.
TEST_F(ServicesPaneTest, savingANewPresetStoresItAsDefaultWithItsKeyInTheKeyring) {
  ServicesSettingsPane& pane = openPane();
  menuItem(*pane.addButton()->menu(), QStringLiteral("转写服务"), QStringLiteral("硅基流动"))->trigger();
  ProviderConfigForm* form = pane.form();
  ASSERT_NE(form, nullptr);
  auto& key = control<QLineEdit>(*form, "apiKey");
  EXPECT_EQ(key.echoMode(), QLineEdit::Password);
  key.setFocus();
  test::typeText(key, QStringLiteral("sk-settings-secret"));
  form->saveButton()->click();

  const QList<ProviderConfigRecord> speech = stored(ProviderKind::asr);
  ASSERT_EQ(speech.size(), 1);
  const ProviderConfigRecord& saved = speech.front();
  EXPECT_TRUE(saved.isDefault);
  EXPECT_FALSE(saved.fieldsJSON.contains(QStringLiteral("apiKey")));
  EXPECT_FALSE(saved.fieldsJSON.contains(QStringLiteral("sk-settings-secret")));
  EXPECT_EQ(secret(saved.id), QStringLiteral("sk-settings-secret"));

  EXPECT_EQ(pane.selectedID(), saved.id);
  EXPECT_EQ(shownRows(*pane.list()),
            (std::vector<ShownRow>{{QStringLiteral("转写服务")},
                              {QStringLiteral("硅基流动"), true, QStringLiteral("支持热词：否")},
                              {QStringLiteral("大模型服务")},
                              {QStringLiteral("本机模型"), true}}));
  ProviderConfigForm* fresh = pane.form();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, form);
  EXPECT_FALSE(fresh->feedback().has_value());
  ASSERT_NE(fresh->deleteButton(), nullptr);
  EXPECT_EQ(control<QLineEdit>(*fresh, "apiKey").text(), QStringLiteral("sk-settings-secret"));

  fresh->nameField()->setFocus();
  fresh->nameField()->selectAll();
  test::typeText(*fresh->nameField(), QStringLiteral("团队转写"));
  // Return saves, as the form's default action.
  QTest::keyClick(fresh->nameField(), Qt::Key_Return);
  EXPECT_EQ(pane.form(), fresh);
  EXPECT_EQ(fresh->feedback(), QStringLiteral("✅ 已保存"));
  QApplication::processEvents();
  EXPECT_TRUE(fresh->feedbackLabel()->isVisible());
  const QList<ProviderConfigRecord> after = stored(ProviderKind::asr);
  ASSERT_EQ(after.size(), 1);
  EXPECT_EQ(after.front().id, saved.id);
  EXPECT_EQ(after.front().displayName, QStringLiteral("团队转写"));
}

// A required field is marked, and saving with it blank names it and stores nothing; a field
// emptied by the user is an empty entry of the draft.
TEST_F(ServicesPaneTest, blankRequiredFieldIsNamedAndNothingIsSaved) {
  ServicesSettingsPane& pane = openPane();
  menuItem(*pane.addButton()->menu(), QStringLiteral("转写服务"), QStringLiteral("硅基流动"))->trigger();
  ProviderConfigForm& form = *pane.form();
  const QString modelLabel = form.fieldTitle(QStringLiteral("model"))->text();
  EXPECT_TRUE(modelLabel.endsWith(QStringLiteral("（必填）")));
  auto& modelField = control<QLineEdit>(form, "model");
  modelField.setFocus();
  modelField.selectAll();
  QTest::keyClick(&modelField, Qt::Key_Delete);
  EXPECT_EQ(pane.draft()->values.value(QStringLiteral("model"), QStringLiteral("(none)")), QString());

  form.saveButton()->click();
  ASSERT_TRUE(form.feedback().has_value());
  EXPECT_TRUE(form.feedback()->startsWith(QStringLiteral("❌ 请填写：")));
  EXPECT_TRUE(form.feedback()->contains(modelLabel.chopped(QStringLiteral("（必填）").size())));
  EXPECT_TRUE(stored(ProviderKind::asr).isEmpty());
  EXPECT_EQ(pane.form(), &form);
}

// The stored model's form holds its key from the keyring; the test sends it to the
// loopback server, the button reads "测试中…" while it runs (a save meanwhile does not stop
// it), and the time taken is shown.
TEST_F(ServicesPaneTest, connectionTestUsesTheStoredKeyAndShowsTheTimeTaken) {
  m_server.enqueue(TestHttpServer::Reply::chatCompletion(QStringLiteral("OK")).pause(std::chrono::milliseconds(200)));
  ServicesSettingsPane& pane = openPane();
  selectRow(pane, QStringLiteral("本机模型"));
  ProviderConfigForm* form = pane.form();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(pane.removeButton()->isEnabled());
  EXPECT_EQ(control<QLineEdit>(*form, "apiKey").text(), QStringLiteral("sk-views-test"));
  EXPECT_EQ(form->testButton()->text(), QStringLiteral("测试连通"));

  form->testButton()->click();
  EXPECT_TRUE(form->isTesting());
  EXPECT_EQ(form->testButton()->text(), QStringLiteral("测试中…"));
  EXPECT_FALSE(form->testButton()->isEnabled());
  // A save meanwhile shows its line until the test's result replaces it.
  form->saveButton()->click();
  EXPECT_EQ(form->feedback(), QStringLiteral("✅ 已保存"));
  EXPECT_TRUE(form->isTesting());
  ASSERT_TRUE(test::eventually([&] { return !form->isTesting(); }, std::chrono::seconds(10)));
  ASSERT_TRUE(form->feedback().has_value());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A✅ 连通正常（用时 \\d+\\.\\d 秒）\\z"))
                  .match(*form->feedback())
                  .hasMatch())
      << form->feedback()->toStdString();
  EXPECT_EQ(form->testButton()->text(), QStringLiteral("测试连通"));
  EXPECT_TRUE(form->testButton()->isEnabled());
  ASSERT_EQ(m_server.requests().size(), 1);
  EXPECT_EQ(m_server.requests().front().header("Authorization"), QByteArray("Bearer sk-views-test"));
}

// A FIFO that notes whether anyone opened it for reading: it stands by as a writer, so a
// reader is let go at once (with nothing to read) instead of waiting forever.
class ServicesFifoWatch {
public:
  explicit ServicesFifoWatch(QString path) : m_path(std::move(path)) {
    m_ready = ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
    if (m_ready)
      m_writer = std::thread([this] { standBy(); });
  }
  ~ServicesFifoWatch() { (void)stop(); }
  [[nodiscard]] bool ready() const { return m_ready; }
  // Stops standing by; whether a reader came meanwhile.
  bool stop() {
    m_stopping = true;
    if (m_writer.joinable())
      m_writer.join();
    return m_wasRead;
  }

private:
  void standBy() {
    const QByteArray path = QFile::encodeName(m_path);
    while (!m_stopping) {
      // Succeeds only while a reader has the FIFO open, also one still waiting in open().
      const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        m_wasRead = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  QString m_path;
  bool m_ready = false;
  std::atomic<bool> m_stopping = false;
  std::atomic<bool> m_wasRead = false;
  std::thread m_writer;
};

// A service's error page is shown as the characters it sent, not as markup: the image it names
// (a FIFO, which would hold the window until something wrote to it) is never opened.
TEST_F(ServicesPaneTest, errorPageOfTheConnectionTestShowsAsTypedAndLoadsNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ServicesFifoWatch fifo(dir.filePath(QStringLiteral("fifo")));
  ASSERT_TRUE(fifo.ready());
  const QString page = QStringLiteral("<img src=\"%1\">")
                           .arg(QUrl::fromLocalFile(dir.filePath(QStringLiteral("fifo"))).toString());
  m_server.answer([](const TestHttpServer::Request&) { return true; },
                  TestHttpServer::Reply::whole(500, page.toUtf8())
                      .header("Content-Type", "text/html"));
  ServicesSettingsPane& pane = openPane();
  selectRow(pane, QStringLiteral("本机模型"));
  ProviderConfigForm* form = pane.form();
  ASSERT_NE(form, nullptr);

  form->testButton()->click();
  ASSERT_TRUE(test::eventually([&] { return !form->isTesting(); }, std::chrono::seconds(10)));
  ASSERT_TRUE(form->feedback().has_value());
  EXPECT_TRUE(form->feedback()->contains(QStringLiteral("HTTP 500：") + page))
      << form->feedback()->toStdString();
  auto* label = form->findChild<QLabel*>(QStringLiteral("configFeedback"));
  ASSERT_NE(label, nullptr);
  label->repaint();
  QApplication::processEvents();
  EXPECT_EQ(test::shownText(*label), *form->feedback());
  EXPECT_FALSE(fifo.stop()) << "the form opened the file the error page names";
}

// Removing the default configuration, from the list's bar or the form's "删除": the next
// one of its kind becomes the default, the removed one's key leaves the keyring, and the
// detail returns to the prompt.
TEST_F(ServicesPaneTest, removingTheDefaultPromotesTheNextAndDeletesItsKey) {
  struct Case {
    const char* name;
    bool fromForm;
    const char* next;
  };
  // The second round removes the configuration the first one promoted.
  for (const Case c : {Case{"list bar", false, "备用模型一"}, Case{"form", true, "备用模型二"}}) {
    SCOPED_TRACE(c.name);
    const QString first = database().fetchDefaultProviderConfig(ProviderKind::llm)->id;
    const QString firstName = database().fetchDefaultProviderConfig(ProviderKind::llm)->displayName;
    const QString second = saveLLM(QString::fromUtf8(c.next), QStringLiteral("sk-second"));
    ServicesSettingsPane& pane = openPane();
    selectRow(pane, firstName);
    ASSERT_NE(pane.form(), nullptr);
    if (c.fromForm)
      pane.form()->deleteButton()->click();
    else
      pane.removeButton()->click();

    EXPECT_EQ(secret(first), std::nullopt);
    EXPECT_EQ(secret(second), QStringLiteral("sk-second"));
    EXPECT_EQ(database().fetchDefaultProviderConfig(ProviderKind::llm)->id, second);
    EXPECT_EQ(shownRows(*pane.list()),
              (std::vector<ShownRow>{{QStringLiteral("转写服务")},
                                {QStringLiteral("大模型服务")},
                                {QString::fromUtf8(c.next), true}}));
    EXPECT_FALSE(pane.selectedID().has_value());
    EXPECT_FALSE(pane.draft().has_value());
    EXPECT_FALSE(pane.removeButton()->isEnabled());
    ASSERT_NE(pane.detailMessage(), nullptr);
  }
}

// On the selection's accent every text of a row, "默认" too, takes the selection's text
// colour; the row that loses the selection gets its ink and secondary grey back.
TEST_F(ServicesPaneTest, aSelectedRowDrawsAllItsTextsInTheSelectionsTextColour) {
  const QString firstName = database().fetchDefaultProviderConfig(ProviderKind::llm)->displayName;
  (void)saveLLM(QStringLiteral("备用模型"), QStringLiteral("sk-other"));
  ServicesSettingsPane& pane = openPane();
  const auto rolesOf = [&](const QString& title) {
    QStringList roles;
    QListWidget& list = *pane.list();
    for (int index = 0; index < list.count(); ++index) {
      QWidget* row = list.itemWidget(list.item(index));
      auto* rowTitle = row->findChild<QLabel*>(QStringLiteral("configTitle"));
      if (!rowTitle || rowTitle->toolTip() != title)
        continue;
      for (const char* name : {"configTitle", "defaultMark"})
        if (auto* label = row->findChild<QLabel*>(QString::fromUtf8(name)))
          roles << QStringLiteral("%1=%2").arg(QString::fromUtf8(name)).arg(label->foregroundRole());
    }
    return roles;
  };
  const QString highlighted = QString::number(QPalette::HighlightedText);
  selectRow(pane, firstName);
  EXPECT_EQ(rolesOf(firstName),
            (QStringList{"configTitle=" + highlighted, "defaultMark=" + highlighted}));
  pane.list()->clearSelection();
  selectRow(pane, QStringLiteral("备用模型"));
  EXPECT_EQ(rolesOf(QStringLiteral("备用模型")), QStringList{"configTitle=" + highlighted});
  EXPECT_EQ(rolesOf(firstName),
            (QStringList{"configTitle=" + QString::number(QPalette::WindowText),
                         "defaultMark=" + QString::number(QPalette::PlaceholderText)}));
}

// A removal the store refuses (a trigger makes SQLite abort the write) changes nothing: from
// the list's bar it opens the alert "出错了" with the failure's text, which "好" closes; from
// the form it is the form's result line.
TEST_F(ServicesPaneTest, refusedRemovalLeavesEverythingAndSaysWhy) {
  database().write([](Transaction& tx) {
    tx.execute("CREATE TRIGGER refuseRemoval BEFORE UPDATE OF deletedAt ON providerConfig "
               "BEGIN SELECT RAISE(ABORT, 'removal refused'); END");
  });
  const QString id = database().fetchDefaultProviderConfig(ProviderKind::llm)->id;
  for (const bool fromForm : {false, true}) {
    SCOPED_TRACE(fromForm ? "form" : "list bar");
    ServicesSettingsPane& pane = openPane();
    selectRow(pane, QStringLiteral("本机模型"));
    ProviderConfigForm* form = pane.form();
    ASSERT_NE(form, nullptr);
    if (fromForm) {
      form->deleteButton()->click();
      ASSERT_TRUE(form->feedback().has_value());
      EXPECT_TRUE(form->feedback()->startsWith(QStringLiteral("❌ 删除失败：")));
      EXPECT_EQ(pane.errorAlert(), nullptr);
    } else {
      pane.removeButton()->click();
      ASSERT_NE(pane.errorAlert(), nullptr);
      EXPECT_TRUE(pane.errorAlert()->isVisible());
      EXPECT_EQ(pane.errorAlert()->text(), QStringLiteral("出错了"));
      ASSERT_TRUE(pane.removeError().has_value());
      EXPECT_TRUE(pane.removeError()->startsWith(QStringLiteral("❌ 删除失败：")));
      EXPECT_EQ(pane.errorAlert()->informativeText(), *pane.removeError());
      pane.errorAlert()->button(QMessageBox::Ok)->click();
      EXPECT_FALSE(pane.removeError().has_value());
    }
    EXPECT_EQ(pane.selectedID(), id);
    EXPECT_EQ(pane.form(), form);
    EXPECT_EQ(secret(id), QStringLiteral("sk-views-test"));
    EXPECT_EQ(database().fetchDefaultProviderConfig(ProviderKind::llm)->id, id);
  }
}

// A configuration whose stored fields cannot be read shows why, and can still be removed.
TEST_F(ServicesPaneTest, unreadableConfigurationShowsTheFailureAndCanBeRemoved) {
  const QString broken = saveLLM(QStringLiteral("损坏的配置"), QStringLiteral("sk-broken"));
  database().write([&](Transaction& tx) {
    tx.execute("UPDATE providerConfig SET fieldsJSON = '[1,2]' WHERE id = ?", broken);
  });
  ServicesSettingsPane& pane = openPane();
  selectRow(pane, QStringLiteral("损坏的配置"));
  EXPECT_EQ(pane.selectedID(), broken);
  EXPECT_EQ(pane.form(), nullptr);
  ASSERT_TRUE(pane.loadError().has_value());
  // The store's text, not the decoder's English.
  EXPECT_EQ(*pane.loadError(), QStringLiteral("读取配置失败：数据库中的记录无法读取"));
  ASSERT_NE(pane.detailMessage(), nullptr);
  EXPECT_EQ(pane.detailMessage()->findChild<QLabel*>(QStringLiteral("messageTitle"))->text(),
            QStringLiteral("无法加载该配置"));
  EXPECT_EQ(pane.detailMessage()->findChild<QLabel*>(QStringLiteral("messageDescription"))->text(),
            *pane.loadError());
  test::saveShot(pane, QStringLiteral("services-load-failure"));
  ASSERT_TRUE(pane.removeButton()->isEnabled());
  pane.removeButton()->click();
  EXPECT_EQ(secret(broken), std::nullopt);
  EXPECT_FALSE(pane.loadError().has_value());
  EXPECT_EQ(pane.errorAlert(), nullptr);
}

// Selecting a row while a new configuration is entered drops it; another add-menu item
// replaces it with a fresh form.
TEST_F(ServicesPaneTest, anotherChoiceDropsTheUnsavedDraft) {
  ServicesSettingsPane& pane = openPane();
  QMenu& menu = *pane.addButton()->menu();
  menuItem(menu, QStringLiteral("转写服务"), QStringLiteral("硅基流动"))->trigger();
  ProviderConfigForm* first = pane.form();
  auto& modelField = control<QLineEdit>(*first, "model");
  modelField.setFocus();
  modelField.selectAll();
  QTest::keyClick(&modelField, Qt::Key_Delete);
  first->saveButton()->click();  // refused: the model is required
  ASSERT_TRUE(first->feedback().has_value());
  menuItem(menu, QStringLiteral("大模型服务"), QStringLiteral("DeepSeek"))->trigger();
  ASSERT_NE(pane.form(), first);
  EXPECT_FALSE(pane.form()->feedback().has_value());
  selectRow(pane, QStringLiteral("本机模型"));
  ASSERT_TRUE(pane.draft().has_value());
  EXPECT_EQ(pane.draft()->displayName, QStringLiteral("本机模型"));
  EXPECT_TRUE(stored(ProviderKind::asr).isEmpty());
}

// The chat-audio service without a stored mode shows the mode its endpoint implies, without
// writing it into the draft; choice options show their labels.
TEST_F(ServicesPaneTest, chatAudioModeFallsBackToTheEndpointsMode) {
  const ProviderDescriptor& chatAudio = OpenAIChatAudioASR::descriptor();
  const QString bailian = chatAudio.presets.front().defaults.value(QStringLiteral("endpoint"));
  (void)database().saveProviderConfig(std::nullopt, chatAudio, std::nullopt, QStringLiteral("百炼转写"),
                                      {{QStringLiteral("endpoint"), bailian},
                                       {QStringLiteral("model"), QStringLiteral("qwen3-asr-flash")},
                                       {QStringLiteral("apiKey"), QStringLiteral("sk-audio")}},
                                      true, engine().credentials(), now());
  ServicesSettingsPane& pane = openPane();
  selectRow(pane, QStringLiteral("百炼转写"));
  ASSERT_NE(pane.form(), nullptr);
  auto& mode = control<QComboBox>(*pane.form(), "contextMode");
  EXPECT_EQ(mode.currentData().toString(), QStringLiteral("系统消息"));
  EXPECT_EQ(mode.currentText(), label(ChatAudioContextMode::system));
  EXPECT_FALSE(pane.draft()->values.contains(QStringLiteral("contextMode")));
  mode.activated(mode.findData(QStringLiteral("不支持")));
  EXPECT_EQ(pane.draft()->values.value(QStringLiteral("contextMode")), QStringLiteral("不支持"));
}

// A Kimi preset's site picker follows the endpoint: a site's endpoint selects it (no custom
// item), any other shows "自定义地址", and choosing a site writes its endpoint. The preset's
// note is shown.
// The form's fields and drop-downs are filled with the field colour, as everywhere else in
// the settings, not with the pane's background they sit on; in both appearances, read off
// what they draw.
TEST_F(ServicesPaneTest, theFormsFieldsAndDropDownsTakeTheFieldColour) {
  const ProviderDescriptor& chat = OpenAIChatLLM::descriptor();
  const ProviderPreset preset = KimiPresets::kimiCodePreset(true);
  ServicesSettingsPane& pane = openPane();
  pane.beginDraft(chat, &*std::find_if(chat.presets.begin(), chat.presets.end(),
                                        [&](const ProviderPreset& p) { return p.id == preset.id; }));
  ProviderConfigForm& form = *pane.form();
  ASSERT_NE(form.sitePicker(), nullptr);
  test::expectDropDownsFilledAsFields(form);
  const QList<QLineEdit*> fields = form.findChildren<QLineEdit*>();
  ASSERT_FALSE(fields.isEmpty());
  test::inBothAppearances([&] {
    const QColor field = ColloquayTheme::palette(ColloquayTheme::instance().appearance()).color(QPalette::Base);
    const QColor page = ColloquayTheme::current(ColloquayTheme::Color::background);
    ASSERT_NE(field.name(), page.name());
    for (QLineEdit* edit : fields) {
      if (!edit->isVisible() || edit->parentWidget()->inherits("QComboBox"))
        continue;
      SCOPED_TRACE(edit->objectName().toStdString());
      // What it is filled with: the colour most of it is drawn in, its text and frame aside.
      const QImage drawn = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
      QHash<QRgb, int> counts;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
          ++counts[drawn.pixel(x, y)];
      const auto fill = std::max_element(counts.cbegin(), counts.cend());
      EXPECT_EQ(QColor(fill.key()).name(), field.name());
    }
  });
  test::saveShot(pane, QStringLiteral("services-form"));
}

TEST_F(ServicesPaneTest, sitePickerFollowsTheEndpoint) {
  const ProviderDescriptor& chat = OpenAIChatLLM::descriptor();
  const ProviderPreset preset = KimiPresets::kimiCodePreset(true);
  const QList<ProviderSite> sites = KimiPresets::kimiCodeSites();
  ASSERT_GE(sites.size(), 2);
  ServicesSettingsPane& pane = openPane();
  pane.beginDraft(chat, &*std::find_if(chat.presets.begin(), chat.presets.end(),
                                        [&](const ProviderPreset& p) { return p.id == preset.id; }));
  ProviderConfigForm& form = *pane.form();
  QComboBox& picker = *form.sitePicker();
  const auto items = [&] {
    QStringList texts;
    for (int index = 0; index < picker.count(); ++index)
      texts << picker.itemText(index);
    return texts;
  };
  QStringList siteNames;
  for (const ProviderSite& site : sites)
    siteNames << site.name;
  const std::optional<ProviderSite> initial =
      KimiPresets::matchingSite(pane.draft()->presetID, pane.draft()->values.value(QStringLiteral("endpoint")));
  ASSERT_TRUE(initial.has_value());
  EXPECT_EQ(items(), siteNames);
  EXPECT_EQ(picker.currentText(), initial->name);

  auto& endpoint = control<QLineEdit>(form, "endpoint");
  endpoint.setFocus();
  endpoint.selectAll();
  test::typeText(endpoint, QStringLiteral("https://example.invalid/v1/chat/completions"));
  EXPECT_EQ(items(), siteNames + QStringList{KimiPresets::customSiteLabel()});
  EXPECT_EQ(picker.currentText(), KimiPresets::customSiteLabel());

  const ProviderSite& other = sites.at(sites.front().id == initial->id ? 1 : 0);
  picker.activated(picker.findData(other.id));
  EXPECT_EQ(endpoint.text(), other.endpoint);
  EXPECT_EQ(pane.draft()->values.value(QStringLiteral("endpoint")), other.endpoint);
  EXPECT_EQ(items(), siteNames);
  EXPECT_EQ(picker.currentText(), other.name);
  ASSERT_NE(form.presetNote(), nullptr);
  EXPECT_EQ(test::shownText(*form.presetNote()), KimiPresets::note(preset.id));
  test::saveShot(pane, QStringLiteral("services-site-picker"));
}

// ---- Without language models, and the on-device service ----

// The catalog as the application builds it where the English speech model is installed:
// the on-device service comes first in the list when present.
class OnDeviceServicesTest : public testing::Test {
protected:
  void SetUp() override {
    REQUIRE_SERVICE(test::Service::secretService);
    if (SystemSpeechEngine().modelStatusNow(QStringLiteral("en_US")) != LocalSpeechModelStatus::ready)
      GTEST_FAIL() << "pocketsphinx-en-us is not installed (scripts/install-deps)";
    QSettings().remove(LocalTranscriptionSetup::declinedKey());
  }
  void TearDown() override {
    m_pane.reset();
    test::releaseModel(m_model);
    QSettings().remove(LocalTranscriptionSetup::declinedKey());
  }
  void start(bool withLanguageModels) {
    auto session = std::make_shared<HttpSession>();
    std::shared_ptr<ProviderRegistry> registry;
    if (withLanguageModels) {
      registry = std::make_shared<ProviderRegistry>(session, std::make_shared<SystemSpeechEngine>(),
                                                    QStringList{QStringLiteral("en-US")});
    } else {
      registry = std::make_shared<ProviderRegistry>();
      registry->registerASR(LocalSpeech::descriptor(QStringLiteral("en_US")),
                            [](const ResolvedProviderConfig& config) {
                              return LocalSpeech::makeProvider(config, std::make_shared<SystemSpeechEngine>());
                            });
    }
    auto engine = std::make_shared<EngineEnvironment>(
        m_home.database(), m_home.dataFolder(), registry,
        std::make_shared<KeychainCredentialStore>(test::providersKeyringService()),
        false);
    m_model = std::make_unique<AppModel>(AppEnvironment{.engine = engine});
  }
  QString saveOnDevice(const QString& language = QStringLiteral("en_US")) {
    EngineEnvironment& engine = *m_model->environment().engine;
    const QString id = m_home.database()
        ->saveProviderConfig(std::nullopt, LocalSpeech::descriptor(QStringLiteral("en_US")), QStringLiteral("local"),
                             QStringLiteral("本机转写"),
                             {{QString::fromUtf16(LocalSpeech::languageKey), language}}, true,
                             engine.credentials(), QDateTime::currentDateTimeUtc())
        .id;
    m_model->refreshProviderConfigs();
    return id;
  }
  ServicesSettingsPane& openPane() {
    m_pane = std::make_unique<ServicesSettingsPane>(*m_model);
    m_pane->show();
    QApplication::processEvents();
    return *m_pane;
  }

  test::SeededHome m_home;
  std::unique_ptr<AppModel> m_model;
  std::unique_ptr<ServicesSettingsPane> m_pane;
};

// The on-device service: only its preset in the add menu; its form has the language picker
// with the languages' names, the model status (ready for English, unsupported for
// Mandarin), no test button; removing it records the decline.
TEST_F(OnDeviceServicesTest, onDeviceFormShowsTheModelAndRemovingItDeclines) {
  start(true);
  ServicesSettingsPane& pane = openPane();
  QMenu& menu = *pane.addButton()->menu();
  EXPECT_NE(menuItem(menu, QStringLiteral("转写服务"), QStringLiteral("本机转写")), nullptr);
  EXPECT_EQ(menuItem(menu, QStringLiteral("转写服务"), QStringLiteral("本机转写（自定义）")), nullptr);

  const QString id = saveOnDevice();
  pane.setSelectedID(id);
  EXPECT_EQ(shownRows(*pane.list()).at(1).title, QStringLiteral("本机转写（免费）"));
  ProviderConfigForm& form = *pane.form();
  EXPECT_EQ(form.testButton(), nullptr);
  ASSERT_NE(form.modelStatus(), nullptr);
  auto& language = control<QComboBox>(form, "language");
  QStringList names;
  for (int index = 0; index < language.count(); ++index)
    names << language.itemText(index);
  EXPECT_EQ(names, (QStringList{QStringLiteral("普通话"), QStringLiteral("粤语"), QStringLiteral("台湾国语"),
                                QStringLiteral("香港"), QStringLiteral("English")}));
  LocalModelStatusView& status = *form.modelStatus();
  ASSERT_TRUE(test::eventually([&] { return status.status().has_value(); }));
  EXPECT_EQ(status.statusLabel()->text(), QStringLiteral("语音模型：已就绪"));
  EXPECT_EQ(status.supportedLanguages(), QStringList{QStringLiteral("English")});
  test::saveShot(pane, QStringLiteral("services-on-device"));
  language.activated(language.findData(QStringLiteral("zh_CN")));
  ASSERT_TRUE(test::eventually([&] { return status.status() == LocalSpeechModelStatus::unsupported; }));
  EXPECT_EQ(status.statusLabel()->text(), QStringLiteral("该语言暂不支持本机转写"));

  pane.removeButton()->click();
  EXPECT_TRUE(QSettings().value(LocalTranscriptionSetup::declinedKey()).toBool());
  EXPECT_TRUE(m_home.database()->fetchProviderConfigsOfKind(ProviderKind::asr).isEmpty());
}

// Without language models: no language-model section, no bar, no default switch or
// delete button; the prompt reads "选择左侧的服务查看设置", and coming on screen selects the
// first speech configuration. Removing any other configuration records no decline.
TEST_F(OnDeviceServicesTest, withoutLanguageModelsTheListIsSpeechOnly) {
  start(false);
  {
    ServicesSettingsPane& pane = openPane();
    EXPECT_EQ(pane.addButton(), nullptr);
    EXPECT_EQ(pane.removeButton(), nullptr);
    EXPECT_EQ(shownRows(*pane.list()), std::vector<ShownRow>{{QStringLiteral("转写服务")}});
    EXPECT_EQ(pane.detailMessage()->findChild<QLabel*>(QStringLiteral("messageTitle"))->text(),
              QStringLiteral("选择左侧的服务查看设置"));
    EXPECT_EQ(pane.detailMessage()->findChild<QPushButton*>(), nullptr);
  }
  const QString id = saveOnDevice();
  ServicesSettingsPane& pane = openPane();
  EXPECT_EQ(pane.selectedID(), id);
  ASSERT_NE(pane.form(), nullptr);
  EXPECT_EQ(pane.form()->defaultSwitch(), nullptr);
  EXPECT_EQ(pane.form()->deleteButton(), nullptr);
  EXPECT_EQ(shownRows(*pane.list()),
            (std::vector<ShownRow>{{QStringLiteral("转写服务")}, {QStringLiteral("本机转写（免费）"), true}}));
}

// The add menu offers only available services, each with its presets and a custom item.
TEST(ServicesAddMenu, offersAvailableServicesWithTheirPresetsAndACustomItem) {
  REQUIRE_SERVICE(test::Service::secretService);
  test::SeededHome home;
  auto session = std::make_shared<HttpSession>();
  const auto factory = [session](const ResolvedProviderConfig& config) {
    return OpenAICompatibleASR::make(config, session);
  };
  auto registry = std::make_shared<ProviderRegistry>(session, nullptr);
  ProviderDescriptor retired = OpenAICompatibleASR::descriptor();
  retired.id = QStringLiteral("retired-asr");
  retired.displayName = QStringLiteral("停用的转写");
  retired.isAvailable = false;
  registry->registerASR(retired, factory);
  ProviderDescriptor bare = OpenAICompatibleASR::descriptor();
  bare.id = QStringLiteral("bare-asr");
  bare.displayName = QStringLiteral("无预设转写");
  bare.presets.clear();
  registry->registerASR(bare, factory);
  auto engine = std::make_shared<EngineEnvironment>(
      home.database(), home.dataFolder(), registry,
      std::make_shared<KeychainCredentialStore>(test::providersKeyringService()),
      false);
  AppModel model(AppEnvironment{.engine = engine});
  ServicesSettingsPane pane(model);
  QMenu& menu = *pane.addButton()->menu();
  QStringList speechItems;
  bool inSpeech = false;
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator())
      inSpeech = action->text() == u"转写服务";
    else if (inSpeech)
      speechItems << action->text();
  }
  // By display name in code-point order.
  EXPECT_EQ(speechItems, (QStringList{QStringLiteral("硅基流动"), QStringLiteral("OpenAI 兼容转写（自定义）"),
                                      QStringLiteral("阿里云百炼"), QStringLiteral("小米 MiMo"),
                                      QStringLiteral("对话式音频识别（自定义）"),
                                      QStringLiteral("无预设转写（自定义）")}));
}

// The status line alone: a missing model names the package that installs it; no engine
// means unsupported for every language, without a busy indicator left.
TEST(LocalModelStatus, namesThePackageOfAMissingModel) {
  QTemporaryDir empty;
  struct Case {
    const char* name;
    std::shared_ptr<LocalSpeechEngine> engine;
    QString language;
    LocalSpeechModelStatus status;
    QString text;
    QString hint;
  };
  const Case cases[] = {
      {"missing model", std::make_shared<SystemSpeechEngine>(empty.path()), QStringLiteral("en_US"),
       LocalSpeechModelStatus::notInstalled, QStringLiteral("语音模型：未安装"),
       QStringLiteral("请用系统的软件包管理器安装 pocketsphinx-en-us")},
      {"no engine, English", nullptr, QStringLiteral("en_US"), LocalSpeechModelStatus::unsupported,
       QStringLiteral("该语言暂不支持本机转写"), QString()},
      {"no engine, Mandarin", nullptr, QStringLiteral("zh_CN"), LocalSpeechModelStatus::unsupported,
       QStringLiteral("该语言暂不支持本机转写"), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalModelStatusView view(c.language, c.engine);
    view.show();
    ASSERT_TRUE(test::eventually([&] { return view.status().has_value(); }));
    EXPECT_EQ(view.status(), c.status);
    EXPECT_EQ(view.statusLabel()->text(), c.text);
    EXPECT_EQ(view.hintLabel()->isVisible(), !c.hint.isEmpty());
    EXPECT_EQ(view.hintLabel()->text(), c.hint);
    EXPECT_FALSE(view.busyIndicator()->isVisible());
  }
}

} // namespace
} // namespace tov
