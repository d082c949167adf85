/*
 * Shows the configured services in a list on the left and the form for one of them, or a message,
 * on the right. Picking a row sets the selected id, which loads the stored values into a draft;
 * showDetail then builds a form that reads and writes that draft. The add menus start a draft
 * without an id and without a selection. The list is rebuilt from the model's signals, while the
 * right side is rebuilt only when the identity of what it shows changes, so typing survives a
 * refresh.
 */
#include "ColloquayMac/Settings/ServicesSettingsPane.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Onboarding/SecondaryText.h"
#include "ColloquayMac/Settings/ProviderConfigForm.h"
#include "ColloquayMac/Settings/ThemeBackground.h"
#include "ColloquayMac/Shell/AlertText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/ErrorText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LocalTranscriptionSetup.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/ProviderConfigActions.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovStore/Database/AppDatabase.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tov {

namespace {

// Holds the configuration id on each configuration row; the section headings carry nothing under
// this role.
constexpr int idRole = Qt::UserRole;

QToolButton* makeBarButton(Icons::Symbol symbol, const QString& help, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(Icons::icon(symbol));
  button->setIconSize(QSize(14, 14));
  button->setAutoRaise(true);
  button->setFixedSize(24, 20);
  button->setToolTip(help);
  // The button shows only an icon, so the help text is also the name that assistive tools read
  // out.
  button->setAccessibleName(help);
  return button;
}

// The on-device service is treated apart in two places: it gets no custom entry in the add menu,
// and its removal is recorded through LocalTranscriptionSetup.
bool isOnDevice(const QString& descriptorID) {
  return descriptorID == QString::fromUtf16(LocalSpeech::descriptorID);
}

// One configuration in the list: its name (with the on-device mark), the speech service's
// hotword line, and "默认" at the trailing edge.
QWidget* makeRow(const ProviderConfigRecord& config, const std::optional<bool>& takesHotwords) {
  // Created without a parent; showList hands the row to the list with setItemWidget, which takes
  // ownership.
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("configRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(8, 2, 8, 2);
  line->setSpacing(4);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* title = plainLabel(QString(), row);
  title->setObjectName(QStringLiteral("configTitle"));
  const QString label = LocalTranscriptionUI::configLabel(config);
  // QLabel does not shorten its text by itself, so the name is cut here to the fixed column width
  // less 72 pixels. The tooltip keeps the whole name.
  title->setText(title->fontMetrics().elidedText(label, Qt::ElideRight, ServicesSettingsPane::listWidth - 72));
  title->setToolTip(plainToolTip(label));
  texts->addWidget(title);
  // Three cases: no value means nothing is known or wanted and leaves the line out, while true and
  // false both show it, with 是 or 否.
  if (takesHotwords) {
    auto* hotwords = new QLabel(
        localized("支持热词：%@", *takesHotwords ? localized("是") : localized("否")), row);
    hotwords->setObjectName(QStringLiteral("hotwordLine"));
    hotwords->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
    useSecondaryText(*hotwords);
    texts->addWidget(hotwords);
  }
  line->addLayout(texts, 1);
  if (config.isDefault) {
    auto* mark = new QLabel(localized("默认"), row);
    mark->setObjectName(QStringLiteral("defaultMark"));
    mark->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
    useSecondaryText(*mark);
    line->addWidget(mark, 0, Qt::AlignTop);
  }
  return row;
}

// On the selection's accent neither the ink nor the secondary grey reads: a selected row's
// texts all take the selection's text colour.
void showRowAsSelected(QWidget& row, bool selected) {
  for (QLabel* label : row.findChildren<QLabel*>()) {
    // The object name given in makeRow is what tells the title from the other labels. If the two
    // differed, an unselected title would turn placeholder grey.
    const bool isTitle = label->objectName() == QLatin1String("configTitle");
    label->setForegroundRole(selected  ? QPalette::HighlightedText
                             : isTitle ? QPalette::WindowText
                                       : QPalette::PlaceholderText);
  }
}

} // namespace

ServicesSettingsPane::ServicesSettingsPane(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
  setObjectName(QStringLiteral("servicesSettings"));
  setFixedSize(paneWidth, paneHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* listColumn = new QWidget(this);
  listColumn->setObjectName(QStringLiteral("servicesListColumn"));
  listColumn->setFixedWidth(listWidth);
  useThemeBackground(*listColumn, ColloquayTheme::Color::sidebarBackground);
  auto* listLayout = new QVBoxLayout(listColumn);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  m_list = new QListWidget(listColumn);
  m_list->setObjectName(QStringLiteral("servicesList"));
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  useThemeBackground(*m_list, ColloquayTheme::Color::sidebarBackground);
  listLayout->addWidget(m_list, 1);
  // Reached only by changes made in the list itself, because the methods that alter the selection
  // from code block the list's signals. Headings cannot be selected, so the first selected item is
  // a configuration.
  connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    setSelectedID(selected.isEmpty() ? std::nullopt
                                     : std::optional<QString>(selected.front()->data(idRole).toString()));
  });

  // Without language models there is no bar for adding or removing, and m_remove is never
  // assigned; showSelectionInList checks for that.
  if (m_model.offersLanguageModels()) {
    listLayout->addWidget(new Divider(Qt::Horizontal, listColumn));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    bar->setSpacing(0);
    m_add = makeBarButton(Icons::Symbol::add, localized("添加服务"), listColumn);
    m_add->setObjectName(QStringLiteral("addService"));
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto* addMenu = new QMenu(m_add);
    addMenu->setObjectName(QStringLiteral("addServiceMenu"));
    m_add->setMenu(addMenu);
    // The catalog is read each time the menu opens.
    connect(addMenu, &QMenu::aboutToShow, this, [this, addMenu] { fillAddMenu(*addMenu); });
    fillAddMenu(*addMenu);
    auto* divider = new Divider(Qt::Vertical, listColumn);
    divider->setFixedHeight(16);
    m_remove = makeBarButton(Icons::Symbol::remove, localized("删除所选服务"), listColumn);
    m_remove->setObjectName(QStringLiteral("removeService"));
    connect(m_remove, &QToolButton::clicked, this, &ServicesSettingsPane::removeSelected);
    bar->addWidget(m_add);
    bar->addWidget(divider, 0, Qt::AlignVCenter);
    bar->addWidget(m_remove);
    bar->addStretch(1);
    listLayout->addLayout(bar);
  }
  row->addWidget(listColumn);
  row->addWidget(new Divider(Qt::Vertical, this));

  auto* detail = new QWidget(this);
  detail->setObjectName(QStringLiteral("servicesDetail"));
  useThemeBackground(*detail, ColloquayTheme::Color::background);
  m_detail = new QVBoxLayout(detail);
  m_detail->setContentsMargins(0, 0, 0, 0);
  row->addWidget(detail, 1);

  // Both signals redraw only the list. The draft and its form are left alone, so values typed but
  // not saved are not lost when the configurations are refreshed.
  connect(&m_model, &AppModel::providerConfigsChanged, this, &ServicesSettingsPane::showList);
  connect(&m_model, &AppModel::hotwordSupportChanged, this, &ServicesSettingsPane::showList);
  // These come last because they fill m_list and m_detail, created above. With no draft yet, the
  // right side starts with the message.
  showList();
  showDetail();
}

ServicesSettingsPane::~ServicesSettingsPane() = default;

void ServicesSettingsPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window
  // returns, and need no new selection.
  if (!event->spontaneous())
    prepareSelection();
}

void ServicesSettingsPane::prepareSelection() {
  m_model.refreshProviderConfigs();
  // Where language models are offered the user starts from the message and its add button.
  // Otherwise nothing can be added, so the first speech configuration is opened, unless a
  // selection exists or the list is empty.
  if (m_model.offersLanguageModels() || m_selectedID)
    return;
  const QList<ProviderConfigRecord> speech = m_model.transcriptionConfigs();
  if (!speech.isEmpty())
    setSelectedID(speech.front().id);
}

void ServicesSettingsPane::setSelectedID(const std::optional<QString>& configID) {
  // Also protects the draft: choosing the configuration already open, as the form does after
  // saving a stored one, must not load the stored values over it.
  if (configID == m_selectedID)
    return;
  m_selectedID = configID;
  showSelectionInList();
  loadSelection();
}

// Turns the selected id into a draft and ends in showDetail on every path. The error of an earlier
// load is cleared first, so it cannot outlast the selection it belonged to.
void ServicesSettingsPane::loadSelection() {
  m_loadError.reset();
  if (!m_selectedID) {
    // A new configuration being entered stays; a stored one leaves with its row.
    if (m_draft && m_draft->id)
      m_draft.reset();
    showDetail();
    return;
  }
  const QList<ProviderConfigRecord>& configs = m_model.providerConfigs();
  const auto config = std::find_if(configs.begin(), configs.end(),
                                   [&](const ProviderConfigRecord& c) { return c.id == *m_selectedID; });
  const EngineEnvironment& engine = *m_model.environment().engine;
  const std::optional<ProviderDescriptor> descriptor =
      config != configs.end() ? engine.registry().descriptor(config->descriptorID) : std::nullopt;
  // Either the id is no longer in the model's list or the registry has no descriptor for its type.
  // Without a descriptor no form can be built, so the draft goes and the message takes its place.
  if (!descriptor) {
    m_draft.reset();
    showDetail();
    return;
  }
  try {
    // Reading involves both the database and the credentials. An exception ends up in m_loadError,
    // which showDetail presents instead of a form; finding no stored values is no error and gives
    // an empty map.
    const std::optional<ResolvedProviderConfig> stored =
        engine.database()->loadProviderConfigValues(config->id, *descriptor, engine.credentials());
    // The id marks the draft as a stored one. showDetail uses it to identify the form, and
    // loadSelection uses it to decide whether the draft goes when the selection does.
    m_draft = ConfigDraft{.id = config->id,
                          .descriptorID = config->descriptorID,
                          .presetID = config->presetID,
                          .displayName = config->displayName,
                          .values = stored ? stored->values : QMap<QString, QString>(),
                          .makeDefault = config->isDefault};
  } catch (const std::exception& error) {
    m_draft.reset();
    m_loadError = localized("读取配置失败：") + describeError(error);
  }
  showDetail();
}

void ServicesSettingsPane::beginDraft(const ProviderDescriptor& descriptor, const ProviderPreset* preset) {
  // Done before the new draft is filled in: dropping the selection runs loadSelection, which
  // discards the draft of a stored configuration and redraws the right side.
  setSelectedID(std::nullopt);
  m_loadError.reset();
  const QList<ProviderConfigRecord>& configs = m_model.providerConfigs();
  // Looks only at configurations of the same kind. With one speech service and no language model
  // stored, a new language model starts with the default switch on and a second speech service
  // with it off.
  const bool firstOfKind = std::none_of(configs.begin(), configs.end(), [&](const ProviderConfigRecord& c) {
    return c.kind == descriptor.kind;
  });
  // A null preset means the custom entry: the draft then has no preset id and takes the
  // descriptor's own name.
  m_draft = ConfigDraft{.id = std::nullopt,
                        .descriptorID = descriptor.id,
                        .presetID = preset ? std::optional<QString>(preset->id) : std::nullopt,
                        .displayName = preset ? preset->displayName : descriptor.displayName,
                        .values = ConfigDraft::defaultValues(descriptor, preset),
                        .makeDefault = firstOfKind};
  // Every new draft gets a fresh form, even over another new one.
  ++m_newDrafts;
  showDetail();
}

void ServicesSettingsPane::removeSelected() {
  if (!m_selectedID)
    return;
  const QList<ProviderConfigRecord>& configs = m_model.providerConfigs();
  const auto config = std::find_if(configs.begin(), configs.end(),
                                   [&](const ProviderConfigRecord& c) { return c.id == *m_selectedID; });
  if (config == configs.end())
    return;
  const EngineEnvironment& engine = *m_model.environment().engine;
  const std::optional<ProviderDescriptor> descriptor = engine.registry().descriptor(config->descriptorID);
  if (!descriptor)
    return;
  // A copy, because config points into the model's own list and the record is still needed after
  // the deletion.
  const ProviderConfigRecord removed = *config;
  // A returned value means the deletion failed. The selection and the draft then stay as they
  // were, and only the alert appears.
  if (const std::optional<ProviderConfigFailure> failure =
          ProviderConfigActions::deleteConfig(engine, removed.id, *descriptor)) {
    m_removeError = failure->text;
    showRemoveError();
    return;
  }
  // Reached only after the deletion succeeded, so a failed attempt leaves no mark in the settings.
  if (isOnDevice(removed.descriptorID)) {
    QSettings defaults;
    LocalTranscriptionSetup::markDeclined(defaults);
  }
  m_model.refreshProviderConfigs();
  // The members are reset directly and not through setSelectedID, so the list and the right side
  // have to be redrawn by the two calls below. The first of them also disables the remove button.
  m_selectedID.reset();
  m_draft.reset();
  m_loadError.reset();
  showSelectionInList();
  showDetail();
}

// Serves the menu of the bar and that of the message's button. It starts with clear, so refilling
// on each opening adds no duplicates.
void ServicesSettingsPane::fillAddMenu(QMenu& menu) {
  menu.clear();
  const ProviderRegistry& registry = m_model.environment().engine->registry();
  const auto addKind = [&](ProviderKind kind, const QString& heading) {
    menu.addSection(heading);
    // A service with two presets gives three entries, one for each preset and the custom one; the
    // on-device service gives only its presets. The actions capture copies of descriptor and
    // preset, since the loop variables are gone when an entry is chosen, and the preset pointer
    // refers to the action's own copy.
    for (const ProviderDescriptor& descriptor : registry.availableDescriptors(kind)) {
      for (const ProviderPreset& preset : descriptor.presets)
        menu.addAction(preset.displayName, this, [this, descriptor, preset] { beginDraft(descriptor, &preset); });
      if (!isOnDevice(descriptor.id))
        menu.addAction(localized("%@（自定义）", descriptor.displayName), this,
                       [this, descriptor] { beginDraft(descriptor, nullptr); });
    }
  };
  addKind(ProviderKind::asr, localized("转写服务"));
  addKind(ProviderKind::llm, localized("大模型服务"));
}

void ServicesSettingsPane::showList() {
  // Without the block, clear could report an empty selection, which would reset m_selectedID and
  // throw away the stored configuration's draft while it is being edited.
  const QSignalBlocker quiet(m_list);
  m_list->clear();
  const bool offersLLM = m_model.offersLanguageModels();
  const auto addSection = [&](const QString& heading, const QList<ProviderConfigRecord>& configs,
                              bool showsHotwords) {
    auto* header = new QListWidgetItem(m_list);
    // No flags makes the heading neither selectable nor enabled. showSelectionInList relies on
    // this to leave heading colours alone.
    header->setFlags(Qt::NoItemFlags);
    auto* title = new QLabel(heading);
    title->setObjectName(QStringLiteral("sectionHeading"));
    title->setContentsMargins(8, 10, 8, 2);
    title->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
    useSecondaryText(*title);
    header->setSizeHint(title->sizeHint());
    m_list->setItemWidget(header, title);
    for (const ProviderConfigRecord& config : configs) {
      auto* item = new QListWidgetItem(m_list);
      item->setData(idRole, config.id);
      // Stays empty when the model has no answer for this configuration yet, so the row shows no
      // hotword line instead of a wrong 否.
      std::optional<bool> takesHotwords;
      if (showsHotwords && m_model.hotwordSupport().contains(config.id))
        takesHotwords = m_model.hotwordSupport().value(config.id);
      QWidget* row = makeRow(config, takesHotwords);
      // The item does not take its size from the widget placed on it, so the height has to be
      // passed on by hand.
      item->setSizeHint(row->sizeHint());
      m_list->setItemWidget(item, row);
    }
  };
  // The speech section is there in any case, but its hotword lines appear only when language
  // models are offered too.
  addSection(localized("转写服务"), m_model.transcriptionConfigs(), offersLLM);
  if (offersLLM)
    addSection(localized("大模型服务"), m_model.llmConfigs(), false);
  // The rebuilt items have lost their selection; it is restored from m_selectedID, which outlives
  // them.
  showSelectionInList();
}

void ServicesSettingsPane::showSelectionInList() {
  // Keeps changes made here from coming back through itemSelectionChanged. Blockers nest, so when
  // showList is the caller the signals stay blocked until it ends as well.
  const QSignalBlocker quiet(m_list);
  m_list->clearSelection();
  for (int index = 0; index < m_list->count(); ++index) {
    QListWidgetItem* item = m_list->item(index);
    if (m_selectedID && item->data(idRole).toString() == *m_selectedID) {
      item->setSelected(true);
      m_list->setCurrentItem(item);
    }
    // Runs for each configuration row and not just the selected one, so the row that lost the
    // selection gets its normal colours back.
    if (QWidget* row = m_list->itemWidget(item); row && item->flags().testFlag(Qt::ItemIsSelectable))
      showRowAsSelected(*row, item->isSelected());
  }
  if (m_remove)
    m_remove->setEnabled(m_selectedID.has_value());
}

void ServicesSettingsPane::showDetail() {
  const std::optional<ProviderDescriptor> descriptor =
      m_draft ? m_model.environment().engine->registry().descriptor(m_draft->descriptorID) : std::nullopt;
  // Names what the right side should show: "form:" with the id for a stored configuration,
  // "form:new:2" for the second new draft, "error:" with the text for a failed load, or "empty".
  QString identity;
  if (descriptor)
    identity = m_draft->id ? QStringLiteral("form:") + *m_draft->id
                           : QStringLiteral("form:new:%1").arg(m_newDrafts);
  else
    identity = m_loadError ? QStringLiteral("error:") + *m_loadError : QStringLiteral("empty");
  // Keeps the present widget, with its cursor and result line. Saving a stored configuration again
  // lands here, whereas the first save of a new one changes "form:new:1" to its id and brings a
  // fresh form.
  if (identity == m_detailIdentity)
    return;
  m_detailIdentity = identity;
  // The old form may be running the slot that led here: it goes later.
  clearLayout(m_detail);
  // Cleared at once although the old widgets live a little longer, so that these members never
  // point to something about to be deleted.
  m_form = nullptr;
  m_message = nullptr;

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("servicesDetailScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  useThemeBackground(*scroll->viewport(), ColloquayTheme::Color::background);
  if (descriptor) {
    // The form works on m_draft itself through these two functions. An old form can outlive a
    // reset of m_draft while it waits for deletion; reading then falls back on the draft it was
    // built with.
    ProviderConfigForm::DraftBinding binding{
        [this, shown = *m_draft] { return m_draft.value_or(shown); },
        [this](ConfigDraft draft) { m_draft = std::move(draft); }};
    m_form = new ProviderConfigForm(
        m_model, std::move(binding), *descriptor,
        [this](const QString& configID) {
          setSelectedID(configID);
          showDetail();
        },
        [this] {
          // For a selected configuration this already drops the draft through loadSelection. The
          // reset after it covers the case where nothing was selected and setSelectedID returned
          // early.
          setSelectedID(std::nullopt);
          m_draft.reset();
          showDetail();
        });
    useThemeBackground(*m_form, ColloquayTheme::Color::background);
    scroll->setWidget(m_form);
  } else {
    m_message = makeMessage(m_loadError.has_value());
    scroll->setWidget(m_message);
  }
  m_detail->addWidget(scroll);
}

// May be called with loadFailed true only while m_loadError holds a value, since its text is read
// below. The widget has no parent until the scroll area takes it.
QWidget* ServicesSettingsPane::makeMessage(bool loadFailed) {
  auto* message = new QWidget;
  message->setObjectName(loadFailed ? QStringLiteral("loadFailure") : QStringLiteral("chooseService"));
  message->setMinimumHeight(400);
  useThemeBackground(*message, ColloquayTheme::Color::background);
  auto* column = new QVBoxLayout(message);
  column->setSpacing(10);
  column->addStretch(1);
  auto* symbol = new QLabel(message);
  Icons::show(*symbol, loadFailed ? Icons::Symbol::warning : Icons::Symbol::gear, 40,
              Icons::secondaryColor);
  symbol->setAlignment(Qt::AlignCenter);
  column->addWidget(symbol);
  const bool offersLLM = m_model.offersLanguageModels();
  // Without language models nothing can be added, so the title points to the list on the left and
  // no button follows.
  auto* title = new QLabel(loadFailed  ? localized("无法加载该配置")
                           : offersLLM ? localized("选择或添加一个服务配置")
                                       : localized("选择左侧的服务查看设置"),
                           message);
  title->setObjectName(QStringLiteral("messageTitle"));
  title->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::title3));
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  if (loadFailed) {
    QLabel* description = plainLabel(*m_loadError, message);
    description->setObjectName(QStringLiteral("messageDescription"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    useSecondaryText(*description);
    column->addWidget(description);
  } else if (offersLLM) {
    auto* add = new QPushButton(localized("添加服务"), message);
    add->setObjectName(QStringLiteral("addServiceAction"));
    // The button opens its menu itself, so it shows no menu arrow. (No style sheet to hide
    // the arrow: a button with one keeps the palette it was polished with and stayed light
    // when the appearance turned dark.)
    auto* menu = new QMenu(add);
    menu->setObjectName(QStringLiteral("addServiceActionMenu"));
    // Opens the menu at the button's lower left corner, in screen coordinates as popup expects.
    connect(add, &QPushButton::clicked, menu,
            [add, menu] { menu->popup(add->mapToGlobal(QPoint(0, add->height()))); });
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillAddMenu(*menu); });
    fillAddMenu(*menu);
    column->addWidget(add, 0, Qt::AlignCenter);
  }
  column->addStretch(1);
  return message;
}

// The alert is created at the first failure and reused afterwards, so only its text is set each
// time. open does not wait for the answer, which is why the error is cleared in the finished
// handler.
void ServicesSettingsPane::showRemoveError() {
  if (!m_alert) {
    m_alert = new QMessageBox(this);
    m_alert->setObjectName(QStringLiteral("removeErrorAlert"));
    m_alert->setWindowModality(Qt::WindowModal);
    m_alert->setIcon(QMessageBox::Warning);
    m_alert->setWindowTitle(localized("出错了"));
    m_alert->setStandardButtons(QMessageBox::Ok);
    m_alert->button(QMessageBox::Ok)->setText(localized("好"));
    // "好", Escape and the close button all end the alert.
    connect(m_alert, &QMessageBox::finished, this, [this] { m_removeError.reset(); });
  }
  setAlertText(*m_alert, localized("出错了"), m_removeError.value_or(QString()));
  m_alert->open();
}

} // namespace tov
