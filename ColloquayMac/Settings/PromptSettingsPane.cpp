/*
 * Lets the user choose the output language and manage the prompt templates of one kind at a time,
 * notes or outline. The state is the kind, the language, the templates last read and the
 * selection; from the selection loadSelection() derives the draft being edited. reload() reads
 * language and templates from the database, then refreshList() and refreshDetail() redraw the list
 * and the page beside it from that state. User actions change the state or the model first and
 * redraw afterwards. The editor works on the draft by reference, so the order in which the two are
 * replaced and destroyed matters.
 */
#include "ColloquayMac/Settings/PromptSettingsPane.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/PreferredLanguages.h"
#include "ColloquayMac/Onboarding/SecondaryText.h"
#include "ColloquayMac/Settings/PromptTemplateEditor.h"
#include "ColloquayMac/Settings/ThemeBackground.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PhraseBreaks.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/ScrollingColumn.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/PromptTemplateDraft.h"
#include "TovStore/Database/AppDatabase.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tov {

namespace {

// Each list item carries its selection as text under this role, so that a chosen row can be turned
// back into a Selection.
constexpr int selectionRole = Qt::UserRole;

// The counterpart of decoded(); a change to one needs the same change in the other. The prefix
// keeps ids apart from the fixed words: a template with the id "new" becomes "template:new".
QString encoded(const PromptSettingsPane::Selection& selection) {
  switch (selection.kind) {
  case PromptSettingsPane::Selection::Kind::builtin:
    return QStringLiteral("builtin");
  case PromptSettingsPane::Selection::Kind::storedTemplate:
    return QStringLiteral("template:") + selection.templateID;
  case PromptSettingsPane::Selection::Kind::newTemplate:
    return QStringLiteral("new");
  }
  return {};
}

// Skips the 9 characters of "template:", so "template:abc" gives the id "abc". Any text of neither
// form, an empty one too, falls back to the built-in entry.
PromptSettingsPane::Selection decoded(const QString& text) {
  if (text == QLatin1String("new"))
    return PromptSettingsPane::Selection::newTemplate();
  if (text.startsWith(QLatin1String("template:")))
    return PromptSettingsPane::Selection::stored(text.mid(9));
  return PromptSettingsPane::Selection::builtin();
}

// A check mark in the accent colour, for the entry used by default; on the selection's fill,
// in the selection's text colour.
QLabel* checkMark(QWidget* parent, bool selected) {
  auto* mark = new QLabel(parent);
  mark->setObjectName(QStringLiteral("defaultMark"));
  Icons::show(*mark, Icons::Symbol::check, mark->fontMetrics().ascent(),
              selected ? Icons::selectedTextColor : Icons::accentColor);
  return mark;
}

// One row of the list: the title on one line and, when marked, the check mark; on the
// selection's fill both take the highlighted text colour.
QWidget* listRow(const QString& title, bool marked, bool secondaryTitle, bool selected) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  QLabel* label = plainLabel(title, row);
  label->setObjectName(QStringLiteral("rowTitle"));
  // Selected is tested before secondary, because a row can be both: the entry for a new template
  // is secondary and is listed just while it is selected.
  if (selected)
    label->setForegroundRole(QPalette::HighlightedText);
  else if (secondaryTitle)
    useSecondaryText(*label);
  layout->addWidget(label, 1);
  if (marked) {
    QLabel* mark = checkMark(row, selected);
    mark->setToolTip(localized("默认使用"));
    layout->addWidget(mark);
  }
  return row;
}

} // namespace

PromptSettingsPane::PromptSettingsPane(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
  setObjectName(QStringLiteral("promptSettings"));
  setFixedSize(paneWidth, paneHeight);
  useThemeBackground(*this, ColloquayTheme::Color::background);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(14, 10, 14, 10);
  header->setSpacing(12);
  auto* languageTitle = new QLabel(localized("输出语言"), this);
  languageTitle->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::headline));
  m_languagePicker = new QComboBox(this);
  m_languagePicker->setObjectName(QStringLiteral("outputLanguagePicker"));
  m_languagePicker->setAccessibleName(localized("输出语言"));
  m_languagePicker->setMaximumWidth(160);
  // The enum value travels as item data and is looked up with findData(), so nothing depends on
  // the order of the entries.
  for (const auto& stored : StoredCases<OutputLanguage>::cases)
    m_languagePicker->addItem(label(stored.value), static_cast<int>(stored.value));
  header->addWidget(languageTitle);
  header->addWidget(m_languagePicker);
  QLabel* languageHelp =
      makeSecondaryLabel(localized("决定纪要、实时大纲与会议标题的默认生成语言"), ColloquayTheme::TextStyle::caption, this);
  languageHelp->setWordWrap(false);
  header->addWidget(languageHelp);
  header->addStretch(1);
  column->addLayout(header);
  column->addWidget(new Divider(Qt::Horizontal, this));

  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  auto* listColumn = new QWidget(this);
  listColumn->setObjectName(QStringLiteral("templateListColumn"));
  listColumn->setFixedWidth(220);
  useThemeBackground(*listColumn, ColloquayTheme::Color::sidebarBackground);
  auto* listLayout = new QVBoxLayout(listColumn);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  m_kindPicker = new SegmentedPicker({localized("纪要"), localized("大纲")}, listColumn);
  m_kindPicker->setObjectName(QStringLiteral("kindPicker"));
  m_kindPicker->setAccessibleName(localized("用途"));
  auto* pickerBox = new QVBoxLayout;
  pickerBox->setContentsMargins(8, 8, 8, 8);
  pickerBox->addWidget(m_kindPicker);
  listLayout->addLayout(pickerBox);
  m_list = new QListWidget(listColumn);
  m_list->setObjectName(QStringLiteral("templateList"));
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setFrameShape(QFrame::NoFrame);
  // Without its own fill the list lets the sidebar colour of the column show through.
  m_list->viewport()->setAutoFillBackground(false);
  listLayout->addWidget(m_list, 1);
  listLayout->addWidget(new Divider(Qt::Horizontal, listColumn));
  auto* buttonBar = new QHBoxLayout;
  buttonBar->setContentsMargins(6, 4, 6, 4);
  buttonBar->setSpacing(0);
  m_add = new QToolButton(listColumn);
  m_add->setObjectName(QStringLiteral("newTemplate"));
  m_add->setIcon(Icons::icon(Icons::Symbol::add));
  m_add->setFixedSize(24, 20);
  m_add->setAutoRaise(true);
  m_add->setToolTip(localized("新建模板"));
  buttonBar->addWidget(m_add);
  buttonBar->addStretch(1);
  listLayout->addLayout(buttonBar);
  body->addWidget(listColumn);
  body->addWidget(new Divider(Qt::Vertical, this));

  m_detail = new QStackedWidget(this);
  m_detail->setObjectName(QStringLiteral("promptDetail"));
  useThemeBackground(*m_detail, ColloquayTheme::Color::background);

  // The detail's background shows through.
  const ScrollingColumn builtInPage =
      ScrollingColumn::make({16, 16, 16, 16}, 6, ScrollingColumn::Background::parents);
  QWidget* builtIn = builtInPage.content;
  QVBoxLayout* builtInColumn = builtInPage.column;
  auto* about = new QGroupBox(builtIn);
  auto* aboutColumn = new QVBoxLayout(about);
  QLabel* aboutText = makeSecondaryLabel(QString(), ColloquayTheme::TextStyle::body, about);
  aboutText->setObjectName(QStringLiteral("builtInAbout"));
  setPhraseWrappedText(
      *aboutText, localized("Colloquay 内置的写作要求。想调整写法，新建一个模板，选「补充要求」或「完全改写」。"));
  aboutColumn->addWidget(aboutText);
  auto* useRow = new QHBoxLayout;
  m_builtInDefault = new QPushButton(localized("设为默认使用"), about);
  m_builtInDefault->setObjectName(QStringLiteral("useBuiltIn"));
  // In a dialog a push button is auto-default, and Return could then press it and change the
  // default template.
  m_builtInDefault->setAutoDefault(false);
  m_builtInInUse = makeSecondaryLabel(localized("正在默认使用"), ColloquayTheme::TextStyle::body, about);
  Icons::showBeside(*m_builtInInUse, Icons::Symbol::check, Icons::secondaryColor);
  m_builtInInUse->setObjectName(QStringLiteral("builtInInUse"));
  useRow->addWidget(m_builtInDefault);
  useRow->addWidget(m_builtInInUse);
  useRow->addStretch(1);
  aboutColumn->addLayout(useRow);
  builtInColumn->addWidget(about);
  builtInColumn->addSpacing(12);
  builtInColumn->addWidget(makeSectionHeader(localized("默认写作要求"), builtIn));
  auto* requirement = new QGroupBox(builtIn);
  auto* requirementColumn = new QVBoxLayout(requirement);
  m_builtInText = makeSecondaryLabel(QString(), ColloquayTheme::TextStyle::callout, requirement);
  m_builtInText->setObjectName(QStringLiteral("builtInText"));
  m_builtInText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  requirementColumn->addWidget(m_builtInText);
  builtInColumn->addWidget(requirement);
  builtInColumn->addStretch(1);
  m_builtInView = builtInPage.area;
  m_builtInView->setObjectName(QStringLiteral("builtInView"));
  m_detail->addWidget(m_builtInView);

  // Starts empty: refreshDetail() puts an editor in when there is a draft to show, and
  // dropEditor() takes it out.
  m_editorPage = new QScrollArea;
  m_editorPage->setObjectName(QStringLiteral("editorPage"));
  m_editorPage->setWidgetResizable(true);
  m_editorPage->setFrameShape(QFrame::NoFrame);
  m_editorPage->viewport()->setAutoFillBackground(false);
  m_detail->addWidget(m_editorPage);

  m_unavailable = makePlaceholder(Icons::Symbol::add, localized("选择或新建一个模板"));
  m_unavailable->setObjectName(QStringLiteral("noTemplateSelected"));
  m_detail->addWidget(m_unavailable);
  body->addWidget(m_detail, 1);
  column->addLayout(body, 1);

  // activated comes from the user's choice and not from setCurrentIndex(), so reload() and
  // setOutputLanguage() can set the picker without ending up here again.
  connect(m_languagePicker, &QComboBox::activated, this, [this](int index) {
    setOutputLanguage(static_cast<OutputLanguage>(m_languagePicker->itemData(index).toInt()));
  });
  connect(m_kindPicker, &SegmentedPicker::chosen, this,
          [this](int index) { setKind(index == 1 ? PromptKind::outline : PromptKind::notes); });
  // Queued: choosing a row may rebuild the list, which must not happen under its own click.
  connect(
      m_list, &QListWidget::itemSelectionChanged, this,
      [this] {
        // Being queued, this reads the selection as it stands when the call runs, not as it was at
        // the signal. If it already matches m_selection, select() returns at once.
        const QList<QListWidgetItem*> chosen = m_list->selectedItems();
        if (chosen.isEmpty())
          select(std::nullopt);
        else
          select(decoded(chosen.constFirst()->data(selectionRole).toString()));
      },
      Qt::QueuedConnection);
  connect(m_add, &QToolButton::clicked, this, [this] { startNewTemplate(); });
  connect(m_builtInDefault, &QPushButton::clicked, this, [this] {
    // No template id means the built-in text. There is no separate flag for it, so reload() has to
    // fetch the records again before the marks are right.
    m_model.setDefaultPromptTemplate(m_kind, std::nullopt);
    reload();
  });
  // Draws the initial state without touching the database; the stored language and templates are
  // read when the pane is shown.
  refreshList();
  refreshDetail();
}

// Child widgets are otherwise deleted by the QWidget destructor, which runs after the members are
// gone, m_draft among them. Deleting the editor here also takes it out of its scroll area.
PromptSettingsPane::~PromptSettingsPane() {
  // The editor refers to the draft: it goes first.
  delete m_editor;
}

// Resolves the setting to a concrete language for text shown in the pane. The two fixed settings
// ignore preferredLanguages; automatic gives Simplified Chinese when the list prefers it and
// English otherwise.
ResolvedOutputLanguage PromptSettingsPane::previewLanguage(OutputLanguage language,
                                                           const QStringList& preferredLanguages) {
  switch (language) {
  case OutputLanguage::zhHans:
    return ResolvedOutputLanguage::zhHans;
  case OutputLanguage::english:
    return ResolvedOutputLanguage::english;
  case OutputLanguage::automatic:
    return prefersSimplifiedChinese(preferredLanguages) ? ResolvedOutputLanguage::zhHans
                                                        : ResolvedOutputLanguage::english;
  }
  return ResolvedOutputLanguage::english;
}

ResolvedOutputLanguage PromptSettingsPane::previewLanguage() const {
  return previewLanguage(m_outputLanguage, preferredLanguages());
}

// Reads everything again on each show, so changes made elsewhere while the pane was hidden appear.
void PromptSettingsPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();
}

// m_kind is set first because the calls below build on it. Going to the built-in entry drops a
// draft of the old kind, unsaved text included. select() does nothing if that entry is already
// selected, and reload() then does the redraw; it also replaces the templates of the old kind.
void PromptSettingsPane::setKind(PromptKind kind) {
  if (kind == m_kind)
    return;
  m_kind = kind;
  m_kindPicker->setCurrentIndex(kind == PromptKind::outline ? 1 : 0);
  select(Selection::builtin());
  reload();
}

void PromptSettingsPane::setOutputLanguage(OutputLanguage language) {
  // Set before the early return, so the picker shows the right entry even when the language is
  // unchanged or the call came from code.
  m_languagePicker->setCurrentIndex(m_languagePicker->findData(static_cast<int>(language)));
  if (language == m_outputLanguage)
    return;
  m_outputLanguage = language;
  m_model.setOutputLanguage(language);
  // Only built-in text inserted from now on follows; what the editor holds stays.
  if (m_draft)
    m_draft->followOutputLanguage(previewLanguage());
  // Rewrites the built-in text in the new language when that page shows; an editor already showing
  // the draft is kept.
  refreshDetail();
}

// The early return protects typed text: choosing the entry of the new template again keeps its
// draft instead of starting an empty one. No selection is a valid value too and leads to the
// placeholder page. The list is rebuilt on every real change because each row's text and mark
// colours are fixed when the row is made.
void PromptSettingsPane::select(std::optional<Selection> selection) {
  if (selection == m_selection)
    return;
  m_selection = std::move(selection);
  loadSelection();
  refreshList();
  refreshDetail();
}

void PromptSettingsPane::startNewTemplate() {
  select(Selection::newTemplate());
}

// Leaves the selection and the draft alone, so unsaved edits survive a reload. A failed read is
// not reported here: the language falls back to automatic and the list to no templates, in which
// case the built-in entry carries the mark.
void PromptSettingsPane::reload() {
  const std::shared_ptr<AppDatabase> database = m_model.environment().engine->database();
  try {
    m_outputLanguage = database->outputLanguage();
  } catch (const std::exception&) {
    m_outputLanguage = OutputLanguage::automatic;
  }
  m_languagePicker->setCurrentIndex(m_languagePicker->findData(static_cast<int>(m_outputLanguage)));
  try {
    m_templates = database->fetchPromptTemplates(m_kind);
  } catch (const std::exception&) {
    m_templates.clear();
  }
  refreshList();
  refreshDetail();
}

// Derives the draft from m_selection: none for the built-in entry, an empty-handed one for a new
// template, one made from the record for a stored template. Records are looked up in m_templates,
// so those must be up to date before the call. An id that isn't among them leaves no draft, and
// the placeholder shows.
void PromptSettingsPane::loadSelection() {
  if (!m_selection || m_selection->kind == Selection::Kind::builtin) {
    setDraft(nullptr);
    return;
  }
  if (m_selection->kind == Selection::Kind::newTemplate) {
    setDraft(std::make_unique<PromptTemplateDraft>(m_kind, previewLanguage()));
    return;
  }
  for (const PromptTemplateRecord& record : m_templates)
    if (record.id == m_selection->templateID) {
      setDraft(std::make_unique<PromptTemplateDraft>(record, previewLanguage()));
      return;
    }
  setDraft(nullptr);
}

// The new draft is in place before refreshDetail() runs, while the old object still lives, so an
// editor can be moved from one to the other without touching a destroyed draft.
void PromptSettingsPane::setDraft(std::unique_ptr<PromptTemplateDraft> draft) {
  std::unique_ptr<PromptTemplateDraft> previous = std::exchange(m_draft, std::move(draft));
  refreshDetail();
  // The editor that showed it may still be on the call stack (its save button).
  if (previous)
    previous.release()->deleteLater();
}

// Without an id from the model the method stops, and selection and draft stay, so the user can go
// on editing. Otherwise the templates are fetched first, because loadSelection() looks for the
// saved record among them.
void PromptSettingsPane::saveDraft() {
  if (!m_draft)
    return;
  const std::optional<QString> id = m_model.savePromptTemplate(*m_draft);
  if (!id)
    return;
  reload();
  // Assigned directly because select() would return early when a template that was already stored
  // is saved again. For a new template the selection moves from "new" to the stored id here.
  m_selection = Selection::stored(*id);
  // Even for the same selection: the draft takes the name and text as stored.
  loadSelection();
  refreshList();
  refreshDetail();
}

// The draft's id is used before select(), which replaces the draft with none. A draft that was
// never stored has no id: nothing is deleted from the model, and the pane just goes back to the
// built-in entry.
void PromptSettingsPane::confirmDelete() {
  askToConfirm(this, QStringLiteral("deleteTemplateConfirmation"), localized("删除这个提示词模板？"),
               localized("已经用它生成的纪要不受影响。"), localized("删除"), [this] {
                 if (m_draft && m_draft->id())
                   m_model.deletePromptTemplate(*m_draft->id());
                 select(Selection::builtin());
                 reload();
               });
}

// Derived from the records: the built-in text is the default when no template is flagged, which
// holds for an empty list as well. With two templates, one of them flagged, the result is false.
bool PromptSettingsPane::builtInIsDefault() const {
  return std::none_of(m_templates.begin(), m_templates.end(),
                      [](const PromptTemplateRecord& record) { return record.isDefault; });
}

// The flag is taken from the records last read and not from the draft, so after a change of
// default it is right once reload() has run.
bool PromptSettingsPane::draftIsDefault() const {
  if (!m_draft || !m_draft->id())
    return false;
  return std::any_of(m_templates.begin(), m_templates.end(), [&](const PromptTemplateRecord& record) {
    return record.id == *m_draft->id() && record.isDefault;
  });
}

QWidget* PromptSettingsPane::currentDetail() const {
  return m_detail->currentWidget();
}

// Rebuilds all rows: the built-in entry, the stored templates in the order fetched, then the new
// template while it is the selected one. Signals are blocked because clearing and selecting items
// would otherwise queue further calls to select(), one of them for an empty selection.
void PromptSettingsPane::refreshList() {
  const QSignalBlocker blocker(m_list);
  m_list->clear();
  const auto addRow = [this](const Selection& selection, const QString& title, bool marked,
                             bool secondaryTitle) {
    QWidget* row = listRow(title, marked, secondaryTitle, selection == m_selection);
    auto* item = new QListWidgetItem(m_list);
    item->setData(selectionRole, encoded(selection));
    // An item doesn't take its height from the widget set on it, so the row's own size hint is
    // passed on.
    item->setSizeHint(row->sizeHint());
    // The list takes ownership of the row widget, so the next clear() deletes it along with its
    // item.
    m_list->setItemWidget(item, row);
    if (selection == m_selection)
      item->setSelected(true);
  };
  addRow(Selection::builtin(), localized("默认（内置）"), builtInIsDefault(), false);
  for (const PromptTemplateRecord& record : m_templates)
    addRow(Selection::stored(record.id), record.name, record.isDefault, false);
  if (m_selection && m_selection->kind == Selection::Kind::newTemplate)
    addRow(Selection::newTemplate(), localized("新模板"), false, true);
}

// Picks one of three pages: the built-in text, the editor when there is a draft, or the
// placeholder. It can be called repeatedly for the same state: an editor that already shows the
// current draft is kept and just told whether it is the default.
void PromptSettingsPane::refreshDetail() {
  if (m_selection && m_selection->kind == Selection::Kind::builtin) {
    m_builtInText->setText(PromptTemplateDraft::builtInTemplate(m_kind, previewLanguage()));
    // Exactly one of the two shows: the button that makes the built-in text the default, or the
    // note that it is.
    const bool inUse = builtInIsDefault();
    m_builtInDefault->setVisible(!inUse);
    m_builtInInUse->setVisible(inUse);
    m_detail->setCurrentWidget(m_builtInView);
    return;
  }
  if (!m_draft) {
    dropEditor();
    m_detail->setCurrentWidget(m_unavailable);
    return;
  }
  // The editor is identified by the template's id, or "new": another identity, a fresh one.
  const QString identity = m_draft->id().value_or(QStringLiteral("new"));
  // After a stored template is saved its id is the same but the draft object is new, so the
  // existing editor is given the new draft. Saving a new template changes the identity from "new"
  // to an id, and a fresh editor is built.
  if (m_editor && m_editor->property("identity").toString() == identity) {
    if (m_editor->draft() != m_draft.get())
      m_editor->setDraft(*m_draft);
    m_editor->setDefault(draftIsDefault());
    m_detail->setCurrentWidget(m_editorPage);
    return;
  }
  dropEditor();
  // Captured by value, so the action keeps the id the editor was built for. For a template not yet
  // stored it is empty, and the action does nothing.
  const std::optional<QString> builtWith = m_draft->id();
  PromptTemplateEditor::Actions actions{
      .onSave = [this] { saveDraft(); },
      .onSetDefault =
          [this, builtWith] {
            if (!builtWith)
              return;
            m_model.setDefaultPromptTemplate(m_kind, builtWith);
            reload();
          },
      .onDelete = [this] { confirmDelete(); }};
  m_editor = new PromptTemplateEditor(*m_draft, draftIsDefault(), std::move(actions));
  m_editor->setProperty("identity", identity);
  m_editorPage->setWidget(m_editor);
  // Must follow setWidget(), which turns the fill on; switched off, it lets the background of the
  // page show through.
  m_editor->setAutoFillBackground(false);
  m_detail->setCurrentWidget(m_editorPage);
}

// Clearing m_editor makes the next refreshDetail() build a new editor and keeps the destructor
// from deleting the discarded one again.
void PromptSettingsPane::dropEditor() {
  if (!m_editor)
    return;
  // Taken out first: the scroll area would delete it at once, maybe under its own click.
  (void)m_editorPage->takeWidget();
  discardWidget(m_editor);
  m_editor = nullptr;
}

} // namespace tov
