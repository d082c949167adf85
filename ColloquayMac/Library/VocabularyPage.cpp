/*
 * Shows a project's hotwords and correction rules beside the global ones, with forms to add to
 * them. The constructor builds fixed sections once, and libraryChanged refills three layouts
 * inside them from m_library. Signals of the rows lead to methods that write to the store and
 * report a failure through the model's error message; they do not edit the rows, which are rebuilt
 * from the library. Adding a rule goes on to a prompt and, if the user agrees, to applyRule, which
 * opens a preview over the meetings concerned.
 */
#include "ColloquayMac/Library/VocabularyPage.h"

#include "ColloquayMac/Knowledge/SyncPreviewSheet.h"
#include "ColloquayMac/Library/ApplyRulePrompt.h"
#include "ColloquayMac/Library/CorrectionRuleRow.h"
#include "ColloquayMac/Library/HotwordGroupRow.h"
#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/LibraryFilters.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/ScrollingColumn.h"
#include "TovCore/Knowledge/SedimentCandidate.h"
#include "TovCore/Support/Localized.h"
#include "TovCore/Support/Text.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/ReplacementService.h"
#include "TovStore/Database/AppDatabase.h"
#include "TovStore/Errors/LibraryStoreError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tov {

namespace {

// A new project's vocabulary is a new page; the add forms' category and "通用" switches
// carry over to it as the user left them. Main thread only.
struct FormChoices {
  HotwordCategory category = HotwordCategory::terms;
  bool globalTerm = false;
  bool globalRule = false;
};
// A function-local static, so the choices outlive each page but are gone when the application
// quits.
FormChoices& formChoices() {
  static FormChoices choices;
  return choices;
}

// A section of the form: its header, then a box whose layout the caller fills.
QVBoxLayout* addSection(QVBoxLayout& page, const QString& header, QWidget* parent) {
  // An empty header adds no label at all; the introductory section uses this.
  if (!header.isEmpty())
    page.addWidget(makeSectionHeader(header, parent));
  auto* box = new QGroupBox(parent);
  auto* column = new QVBoxLayout(box);
  column->setSpacing(8);
  page.addWidget(box);
  page.addSpacing(10);
  return column;
}

// The add forms' text fields, "通用" switch and "添加" button.
QLineEdit* textField(const char* name, const QString& placeholder, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setPlaceholderText(placeholder);
  return field;
}
QCheckBox* globalSwitch(const char* name, bool on, QWidget* parent) {
  auto* toggle = new QCheckBox(localized("通用"), parent);
  toggle->setObjectName(QString::fromLatin1(name));
  toggle->setToolTip(localized("通用：所有项目都使用"));
  toggle->setChecked(on);
  return toggle;
}
QPushButton* addButton(const char* name, QWidget* parent) {
  auto* button = new QPushButton(localized("添加"), parent);
  button->setObjectName(QString::fromLatin1(name));
  // In a dialog an auto-default button would also be pressed by Return; here Return is handled by
  // the fields' returnPressed.
  button->setAutoDefault(false);
  return button;
}

QLabel* emptyText(const QString& text, const char* name, QWidget* parent) {
  QLabel* label = makeSecondaryLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

} // namespace

// Works for each record type in the variant as long as it has an id of the same type, so a further
// type without one fails to compile.
QString VocabularyPage::Deletion::id() const {
  return std::visit([](const auto& record) { return record.id; }, entry);
}

// The text that names the entry in the delete question. A hotword gives 「甲」, a rule from 甲 to 乙
// gives 「甲」→「乙」. An entry that is not a hotword is taken to be a rule; std::get would throw for
// anything else.
QString VocabularyPage::Deletion::label() const {
  if (const auto* hotword = std::get_if<HotwordRecord>(&entry))
    return localized("「%@」", hotword->term);
  const auto& rule = std::get<CorrectionRuleRecord>(entry);
  return localized("「%@」→「%@」", rule.fromText, rule.toText);
}

VocabularyPage::VocabularyPage(AppModel& model, QString projectID, QWidget* parent)
    : LibraryPage(model, std::move(projectID), LibraryKind::vocabulary, parent) {
  setObjectName(QStringLiteral("vocabularyPage"));
  setWindowTitle(localized("热词与纠错"));

  const ScrollingColumn scrolling = ScrollingColumn::fill(*this, {20, 16, 20, 16}, 6);
  QWidget* content = scrolling.content;
  // Together with the centred alignment below, this keeps the form a column of at most 760 pixels
  // in the middle of a wide window.
  content->setMaximumWidth(760);
  QVBoxLayout* page = scrolling.column;
  scrolling.area->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  QVBoxLayout* about = addSection(*page, QString(), content);
  about->addWidget(makeSecondaryLabel(
      localized("热词将在后续版本随转写请求发送给转写服务；纠错规则只在本机执行，不会上传。"),
      ColloquayTheme::TextStyle::caption, content));

  QVBoxLayout* hotwords = addSection(*page, localized("本项目热词"), content);
  m_noProjectHotwords = emptyText(localized("暂无本项目热词"), "noProjectHotwords", content);
  hotwords->addWidget(m_noProjectHotwords);
  m_projectHotwords = new QVBoxLayout;
  m_projectHotwords->setSpacing(8);
  hotwords->addLayout(m_projectHotwords);
  m_hotwordHint = makeSecondaryLabel(localized("右键热词可设为通用或删除；关闭「通用」后归入当前项目"),
                                     ColloquayTheme::TextStyle::caption, content);
  m_hotwordHint->setObjectName(QStringLiteral("hotwordHint"));
  hotwords->addWidget(m_hotwordHint);
  auto* addHotwordRow = new QHBoxLayout;
  m_category = new QComboBox(content);
  m_category->setObjectName(QStringLiteral("categoryPicker"));
  m_category->setFixedWidth(90);
  for (const HotwordCategory category : selectableHotwordCategories())
    m_category->addItem(tov::label(category), static_cast<int>(category));
  // The enum value is stored as item data and looked up here, so the remembered category does not
  // depend on the order of the entries. A value that is not offered gives index -1, which leaves
  // no entry chosen.
  m_category->setCurrentIndex(m_category->findData(static_cast<int>(formChoices().category)));
  m_term = textField("termField", localized("新热词"), content);
  m_termGlobal = globalSwitch("termGlobal", formChoices().globalTerm, content);
  m_addHotword = addButton("addHotword", content);
  addHotwordRow->addWidget(m_category);
  addHotwordRow->addWidget(m_term, 1);
  addHotwordRow->addWidget(m_termGlobal);
  addHotwordRow->addWidget(m_addHotword);
  hotwords->addLayout(addHotwordRow);

  QVBoxLayout* rules = addSection(*page, localized("本项目纠错规则"), content);
  m_noProjectRules = emptyText(localized("暂无本项目纠错规则"), "noProjectRules", content);
  rules->addWidget(m_noProjectRules);
  m_projectRules = new QVBoxLayout;
  m_projectRules->setSpacing(4);
  rules->addLayout(m_projectRules);
  auto* addRuleRow = new QHBoxLayout;
  m_from = textField("fromField", localized("错误写法"), content);
  m_to = textField("toField", localized("正确写法"), content);
  m_ruleGlobal = globalSwitch("ruleGlobal", formChoices().globalRule, content);
  m_addRule = addButton("addRule", content);
  addRuleRow->addWidget(m_from, 1);
  addRuleRow->addWidget(makeSecondaryLabel(QStringLiteral("→"), content));
  addRuleRow->addWidget(m_to, 1);
  addRuleRow->addWidget(m_ruleGlobal);
  addRuleRow->addWidget(m_addRule);
  rules->addLayout(addRuleRow);

  QVBoxLayout* global = addSection(*page, localized("通用（所有项目）"), content);
  m_noGlobalEntries = emptyText(localized("暂无通用热词与规则"), "noGlobalEntries", content);
  global->addWidget(m_noGlobalEntries);
  m_globalEntries = new QVBoxLayout;
  m_globalEntries->setSpacing(8);
  global->addLayout(m_globalEntries);
  page->addStretch(1);

  connect(m_category, &QComboBox::activated, this, [this](int index) {
    formChoices().category = static_cast<HotwordCategory>(m_category->itemData(index).toInt());
  });
  // toggled also fires when code sets the box, unlike activated above, so the starting state is
  // set before this is connected.
  connect(m_termGlobal, &QCheckBox::toggled, this, [](bool on) { formChoices().globalTerm = on; });
  connect(m_ruleGlobal, &QCheckBox::toggled, this, [](bool on) { formChoices().globalRule = on; });
  for (QLineEdit* field : {m_term, m_from, m_to})
    connect(field, &QLineEdit::textChanged, this, [this] { refreshButtons(); });
  // Return does not go through the button and so works while that is disabled; addHotword and
  // addRule therefore check for empty text themselves.
  connect(m_term, &QLineEdit::returnPressed, this, [this] { addHotword(); });
  connect(m_addHotword, &QPushButton::clicked, this, [this] { addHotword(); });
  // Return in the wrong text does nothing; in the correct text it adds.
  connect(m_to, &QLineEdit::returnPressed, this, [this] { addRule(); });
  connect(m_addRule, &QPushButton::clicked, this, [this] { addRule(); });

  // Fills the sections at once, so the texts for empty lists show before a library has arrived.
  // Called from a constructor, the virtual call runs this class's own version. refreshButtons then
  // turns both add buttons off, as the fields start empty.
  libraryChanged();
  refreshButtons();
  startLoading();
}

VocabularyPage::~VocabularyPage() = default;

// A text of spaces counts as empty, by the same trimming the add methods use. A rule needs both
// sides.
void VocabularyPage::refreshButtons() {
  m_addHotword->setEnabled(!text::trimmed(m_term->text()).isEmpty());
  m_addRule->setEnabled(!text::trimmed(m_from->text()).isEmpty() &&
                        !text::trimmed(m_to->text()).isEmpty());
}

// Made without a parent; adding it to a layout gives it one. The signals carry the hotword
// concerned, since one row stands for a whole group.
QWidget* VocabularyPage::groupRow(HotwordCategory category, const QList<HotwordRecord>& hotwords) {
  auto* row = new HotwordGroupRow(category, hotwords);
  connect(row, &HotwordGroupRow::scopeChangeRequested, this,
          [this](const HotwordRecord& hotword) { changeScope(hotword); });
  connect(row, &HotwordGroupRow::deleteRequested, this,
          [this](const HotwordRecord& hotword) { askToDelete({hotword}); });
  return row;
}

// Each handler works on the record the row passes along, so a rebuilt list cannot make it act on a
// different rule.
QWidget* VocabularyPage::ruleRow(const CorrectionRuleRecord& rule) {
  auto* row = new CorrectionRuleRow(rule);
  connect(row, &CorrectionRuleRow::enabledChanged, this,
          [this](const CorrectionRuleRecord& shown, bool on) { setRuleEnabled(shown, on); });
  connect(row, &CorrectionRuleRow::globalChanged, this,
          [this](const CorrectionRuleRecord& shown, bool on) { setRuleGlobal(shown, on); });
  connect(row, &CorrectionRuleRow::applyRequested, this,
          [this](const CorrectionRuleRecord& shown) { applyRule(shown); });
  connect(row, &CorrectionRuleRow::deleteRequested, this,
          [this](const CorrectionRuleRecord& shown) { askToDelete({shown}); });
  return row;
}

// Rebuilds the rows from scratch and treats a null library as an empty one. The add forms lie
// outside the cleared layouts, so half-typed text survives a change that arrives meanwhile.
void VocabularyPage::libraryChanged() {
  const QList<HotwordRecord> hotwords = m_library ? m_library->hotwords : QList<HotwordRecord>();
  const QList<CorrectionRuleRecord> rules =
      m_library ? m_library->corrections : QList<CorrectionRuleRecord>();
  const auto [projectGroups, globalGroups] = groupHotwords(hotwords);

  clearLayout(m_projectHotwords);
  for (const HotwordGroup& group : projectGroups)
    m_projectHotwords->addWidget(groupRow(group.category, group.hotwords));
  m_noProjectHotwords->setVisible(projectGroups.isEmpty());
  // The hint applies to global hotwords as well, so it is hidden only when neither part has any.
  m_hotwordHint->setVisible(!projectGroups.isEmpty() || !globalGroups.isEmpty());

  clearLayout(m_projectRules);
  // The rules are walked twice, once for each scope, keeping their order. With two project rules
  // and one global rule, two rows go here and one goes below the global hotword groups.
  bool anyProjectRule = false;
  for (const CorrectionRuleRecord& rule : rules)
    if (!rule.isGlobal) {
      m_projectRules->addWidget(ruleRow(rule));
      anyProjectRule = true;
    }
  m_noProjectRules->setVisible(!anyProjectRule);

  clearLayout(m_globalEntries);
  // Either a hotword group or a rule is enough to hide the empty text, so the flag starts from the
  // groups and the loop can only turn it on.
  bool anyGlobal = !globalGroups.isEmpty();
  for (const HotwordGroup& group : globalGroups)
    m_globalEntries->addWidget(groupRow(group.category, group.hotwords));
  for (const CorrectionRuleRecord& rule : rules)
    if (rule.isGlobal) {
      m_globalEntries->addWidget(ruleRow(rule));
      anyGlobal = true;
    }
  m_noGlobalEntries->setVisible(!anyGlobal);
}

// Stores the typed term and clears the field only if that made a new hotword. After an error or a
// duplicate the text stays for the user to correct.
void VocabularyPage::addHotword() {
  const QString term = text::trimmed(m_term->text());
  if (term.isEmpty())
    return;
  // Reads back the enum value the constructor stored as item data.
  const auto category = static_cast<HotwordCategory>(m_category->currentData().toInt());
  HotwordRecord stored;
  try {
    stored = m_model.environment().engine->database()->createHotword(
        m_projectID, category, term, m_termGlobal->isChecked(), std::nullopt,
        QDateTime::currentDateTimeUtc());
  } catch (const LibraryStoreError& error) {
    // A category the store refuses gets its own message, which sends the user to the people page.
    m_model.setErrorMessage(error.errorCase() == LibraryStoreErrorCase::invalidCategory
                                ? localized("人名请在人员页管理")
                                : localized("添加热词失败"));
    return;
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("添加热词失败"));
    return;
  }
  // The store hands back the hotword of the same scope and key that is already there.
  const bool existed = m_library && std::any_of(m_library->hotwords.begin(), m_library->hotwords.end(),
                                                [&](const HotwordRecord& h) { return h.id == stored.id; });
  if (existed) {
    m_model.setErrorMessage(localized("该热词已存在"));
    return;
  }
  // Clearing raises textChanged, which disables the add button again through refreshButtons.
  m_term->clear();
}

// Stores the rule, then offers to apply it to existing meetings. On failure both fields keep their
// text, and every exception shows the same message.
void VocabularyPage::addRule() {
  const QString from = text::trimmed(m_from->text());
  const QString to = text::trimmed(m_to->text());
  if (from.isEmpty() || to.isEmpty())
    return;
  CorrectionRuleRecord stored;
  try {
    stored = m_model.environment().engine->database()->createCorrectionRule(
        m_projectID, from, to, m_ruleGlobal->isChecked(), std::nullopt,
        QDateTime::currentDateTimeUtc());
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("纠错规则无效：两侧都要填写，且不能相同"));
    return;
  }
  m_from->clear();
  m_to->clear();
  // Passes the record the store returned, not the typed texts, so the prompt and preview work with
  // the rule as it was saved.
  offerToApply(stored);
}

// Runs in two steps: the prompt's callback merely notes the rule in m_pendingApply, and the
// finished handler acts on it. open() returns at once, so the rest happens after this method has
// ended.
void VocabularyPage::offerToApply(const CorrectionRuleRecord& rule) {
  m_applyCandidate = rule;
  auto* prompt = new ApplyRulePrompt(rule, [this, rule] { m_pendingApply = rule; }, this);
  // Queued: the preview follows once the prompt has gone, never on top of it.
  connect(
      prompt, &QDialog::finished, this,
      [this, prompt] {
        prompt->deleteLater();
        m_applyCandidate.reset();
        // Takes the noted rule and empties the member in one go, so an agreement counts once and
        // cannot carry over to the next prompt. If nothing was noted, the prompt just closes.
        if (const std::optional<CorrectionRuleRecord> rule = std::exchange(m_pendingApply, std::nullopt))
          applyRule(*rule);
      },
      Qt::QueuedConnection);
  prompt->open();
}

// Flips the scope on a copy and writes the whole record. The row passed in is left alone and moves
// to the other section when the library changes.
void VocabularyPage::changeScope(const HotwordRecord& hotword) {
  HotwordRecord changed = hotword;
  changed.isGlobal = !hotword.isGlobal;
  // Made project-only, it joins this page's project; made global, the store drops the project.
  if (hotword.isGlobal)
    changed.projectID = m_projectID;
  try {
    (void)m_model.environment().engine->database()->updateHotword(changed,
                                                                  QDateTime::currentDateTimeUtc());
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("保存失败"));
  }
}

// Writes the full record the row was showing with this one field changed, not just the flag.
void VocabularyPage::setRuleEnabled(const CorrectionRuleRecord& rule, bool enabled) {
  CorrectionRuleRecord changed = rule;
  changed.enabled = enabled;
  saveRule(changed);
}

void VocabularyPage::setRuleGlobal(const CorrectionRuleRecord& rule, bool isGlobal) {
  CorrectionRuleRecord changed = rule;
  changed.isGlobal = isGlobal;
  // A rule made project-only joins the project of this page; one made global is passed on with the
  // projectID it had.
  if (!isGlobal)
    changed.projectID = m_projectID;
  saveRule(changed);
}

// The common end of both rule switches. A switch has already moved on screen when this runs, which
// is why failure needs more than a message.
void VocabularyPage::saveRule(const CorrectionRuleRecord& rule) {
  try {
    m_model.environment().engine->database()->updateCorrectionRule(rule,
                                                                   QDateTime::currentDateTimeUtc());
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("保存失败"));
    // No new library value comes: the switches go back to what is stored.
    libraryChanged();
  }
}

void VocabularyPage::askToDelete(Deletion deletion) {
  // Remembers which entry the open question is about. It is cleared when the box finishes,
  // whatever the answer; the deletion itself uses the copy held by the callback, so the two do not
  // depend on their order.
  m_deleting = deletion;
  QMessageBox* box = askToConfirm(this, QStringLiteral("deleteVocabularyConfirmation"),
                                  localized("删除？"), QString(),
                                  localized("删除%@", deletion.label()),
                                  [this, deletion] { deleteEntry(deletion); });
  connect(box, &QMessageBox::finished, this, [this] { m_deleting.reset(); });
}

// The type held by the variant decides which delete call is made; the id alone is passed on.
void VocabularyPage::deleteEntry(const Deletion& deletion) {
  const std::shared_ptr<AppDatabase> database = m_model.environment().engine->database();
  try {
    if (std::holds_alternative<HotwordRecord>(deletion.entry))
      database->deleteHotword(deletion.id(), QDateTime::currentDateTimeUtc());
    else
      database->deleteCorrectionRule(deletion.id(), QDateTime::currentDateTimeUtc());
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("删除失败"));
  }
}

// Reached from a rule's row and from the prompt after adding one. It changes no meeting itself: it
// gathers the meeting ids, builds a request for this single rule and opens the preview on it.
void VocabularyPage::applyRule(const CorrectionRuleRecord& rule) {
  QStringList meetingIDs;
  try {
    const std::shared_ptr<AppDatabase> database = m_model.environment().engine->database();
    // A project rule concerns this page's project, whatever project the rule names.
    meetingIDs = rule.isGlobal ? database->fetchAllMeetingIDs()
                               : database->fetchProjectMeetingIDs(m_projectID);
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("读取会议失败"));
    return;
  }
  // Kept apart from the read error above: the read worked, but there is nothing to preview, so no
  // sheet is opened.
  if (meetingIDs.isEmpty()) {
    m_model.setErrorMessage(localized("没有可应用的会议"));
    return;
  }
  // Held in the member until the sheet finishes, and set before the sheet is built, which reads it
  // from there.
  m_syncRequest = ReplacementService::correctionRequest({rule}, meetingIDs);
  auto* sheet = new SyncPreviewSheet(m_model, *m_syncRequest, this);
  // Handled directly rather than queued as in offerToApply, because no further dialog follows this
  // one.
  connect(sheet, &QDialog::finished, this, [this, sheet] {
    sheet->deleteLater();
    m_syncRequest.reset();
  });
  sheet->open();
}

} // namespace tov
