#include "ColloquayMac/Onboarding/OnboardingServicesStep.h"
#include "ColloquayMac/Shell/PhraseBreaks.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Onboarding/OnboardingCloudTranscriptionSheet.h"
#include "ColloquayMac/Onboarding/OnboardingHeader.h"
#include "ColloquayMac/Onboarding/OnboardingServiceDrafts.h"
#include "ColloquayMac/Onboarding/OnboardingServiceSection.h"
#include "ColloquayMac/Onboarding/SecondaryText.h"
#include "ColloquayMac/Settings/LocalModelStatusView.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/LabeledField.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/ScrollingColumn.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/OnboardingServiceDraft.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovProviders/Speech/LocalSpeechEngine.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"
#include "TovStore/Records/ProviderConfigRecord.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tov {

namespace {

constexpr int headerTopInset = 24;
// Tight enough that both sections, a setup guide's row included, fit the sheet unscrolled.
const QMargins formMargins{20, 4, 20, 8};
constexpr int sectionSpacing = 8;
constexpr int checkSide = 14;

// A service marked as in use: the check symbol and `text`, both in green.
QWidget* checkedLabel(const QString& text, QLabel** textLabel) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(4);
  auto* symbol = new QLabel(row);
  QLabel* label = plainLabel(QString(), row);
  label->setText(text);
  Icons::show(*symbol, Icons::Symbol::checkCircle, checkSide,
              [] { return ColloquayTheme::current(ColloquayTheme::SystemColor::green); });
  const auto paint = [label] {
    const QColor green = ColloquayTheme::current(ColloquayTheme::SystemColor::green);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, green);
    label->setPalette(palette);
  };
  paint();
  QObject::connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, row, paint);
  line->addWidget(symbol);
  line->addWidget(label);
  line->addStretch(1);
  *textLabel = label;
  return row;
}

// "不填也能免费录音和转写" holds only where the on-device engine takes the chosen language:
// elsewhere, without a key, nothing is transcribed.
QString llmFooter(bool transcribesFree) {
  return transcribesFree
             ? localized("可选：填入你自己的 API Key，录音结束自动生成纪要，录音时实时整理大纲。不填也能免费录音和转写。")
             : localized("可选：填入你自己的 API Key，录音结束自动生成纪要，录音时实时整理大纲。");
}

} // namespace

OnboardingServicesStep::OnboardingServicesStep(AppModel& model, OnboardingServiceDrafts& drafts,
                                               QStringList preferredLanguages, QWidget* parent)
    : QWidget(parent), m_model(model), m_drafts(drafts),
      m_preferredLanguages(std::move(preferredLanguages)),
      m_header(new OnboardingHeader(Icons::Symbol::waveform,
                                    localized("配置服务"), QString(), this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, headerTopInset, 0, 0);
  column->setSpacing(0);
  column->addWidget(m_header);
  const ScrollingColumn form =
      ScrollingColumn::make(formMargins, sectionSpacing, ScrollingColumn::Background::parents);
  m_form = form.content;
  m_formColumn = form.column;
  column->addWidget(form.area, 1);
  m_area = form.area;
  // A setup guide coming or going changes the sections' height.
  m_form->installEventFilter(this);
  connect(&m_model, &AppModel::providerConfigsChanged, this, [this] { rebuild(); });
  rebuild();
}

void OnboardingServicesStep::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitHeader();
}

bool OnboardingServicesStep::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_form && event->type() == QEvent::LayoutRequest)
    fitHeader();
  return QWidget::eventFilter(watched, event);
}

// The sections show whole at the sheet's size: when they need more room than the full
// header leaves, the header gives up its symbol; scrolling is left for what still overflows.
void OnboardingServicesStep::fitHeader() {
  const bool shown = m_header->isSymbolShown();
  m_header->setSymbolShown(true);
  const int headerHeight = m_header->sizeHint().height();
  m_header->setSymbolShown(shown);
  const int width = m_area->viewport()->width();
  QLayout* content = m_form->layout();
  const int needed = content->hasHeightForWidth() ? content->heightForWidth(width)
                                                  : content->sizeHint().height();
  const bool fits = needed <= height() - headerTopInset - headerHeight;
  if (fits != shown)
    m_header->setSymbolShown(fits);
}

OnboardingServicesStep::~OnboardingServicesStep() = default;

OnboardingCloudTranscriptionSheet* OnboardingServicesStep::cloudSheet() const {
  return m_cloudSheet;
}

std::optional<ProviderConfigRecord> OnboardingServicesStep::defaultCloudTranscription(
    const QList<ProviderConfigRecord>& configs) {
  for (const ProviderConfigRecord& config : configs)
    if (config.isDefault && !LocalTranscriptionUI::isLocal(config))
      return config;
  return std::nullopt;
}

void OnboardingServicesStep::rebuild() {
  const ProviderRegistry& registry = m_model.environment().engine->registry();
  const QList<ProviderConfigRecord> configs = m_model.transcriptionConfigs();
  const std::optional<QString> localID = LocalTranscriptionUI::localConfigID(configs);
  const std::optional<ProviderConfigRecord> cloud = defaultCloudTranscription(configs);
  // A reload that changes nothing shown (a draft's own save) keeps the sections, and with
  // them the focus and what the user is typing.
  // The default cloud service shows only in the on-device section.
  const bool showsCloud = localID && cloud;
  const QStringList shown{localID.value_or(QString()), showsCloud ? cloud->id : QString(),
                          showsCloud ? cloud->displayName : QString()};
  if (m_formColumn->count() > 0 && shown == m_shownConfigs)
    return;
  m_shownConfigs = shown;
  showSubtitle(localID.has_value());
  m_transcription = nullptr;
  m_llm = nullptr;
  m_onDevice = nullptr;
  m_ready = nullptr;
  m_localStatus = nullptr;
  m_localAnswered = false;
  m_transcribesFree = false;
  m_languagePicker = nullptr;
  m_cloudRowTitle = nullptr;
  m_cloudName = nullptr;
  m_cloudButton = nullptr;
  while (QLayoutItem* item = m_formColumn->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (localID) {
    m_onDevice = makeOnDeviceSection(*localID, cloud);
    m_formColumn->addWidget(m_onDevice);
  } else {
    const bool hasLocal =
        registry.descriptor(QString::fromUtf16(LocalSpeech::descriptorID)).has_value();
    m_transcription = new OnboardingServiceSection(
        m_drafts.cloudASR(), localized("转写服务"),
        hasLocal ? std::nullopt
                 : std::optional<QString>(localized("安装 %@ 软件包后，可免费使用本机转写",
                                                    SystemSpeechEngine::modelPackage())),
        m_form);
    m_formColumn->addWidget(m_transcription);
  }
  if (!registry.descriptors(ProviderKind::llm).isEmpty()) {
    m_llm = new OnboardingServiceSection(m_drafts.llm(), localized("纪要与大纲（可选）"),
                                         llmFooter(m_transcribesFree), m_form);
    m_formColumn->addWidget(m_llm);
  }
  // One title column through both sections, so that their fields start at one edge.
  LabeledField::alignTitles(m_form->findChildren<LabeledField*>());
  m_formColumn->addStretch(1);
}

QGroupBox* OnboardingServicesStep::makeOnDeviceSection(
    const QString& localID, const std::optional<ProviderConfigRecord>& cloud) {
  const EngineEnvironment& engine = *m_model.environment().engine;
  auto* section = new QGroupBox(localized("转写服务"), m_form);
  section->setObjectName(QStringLiteral("onDeviceSection"));
  auto* column = new QVBoxLayout(section);
  OnboardingServiceSection::compact(*column);

  // With a default cloud service the row is its title alone. Otherwise it says whether the
  // engine takes the chosen language: "已就绪", or which languages this machine recognises.
  QWidget* status = nullptr;
  if (!cloud) {
    status = new QWidget;
    auto* states = new QVBoxLayout(status);
    states->setContentsMargins(0, 0, 0, 0);
    states->setSpacing(0);
    QWidget* ready = checkedLabel(localized("已就绪"), &m_ready);
    ready->hide();
    m_localStatus = new QLabel(status);
    m_localStatus->setObjectName(QStringLiteral("localStatus"));
    m_localStatus->setWordWrap(true);
    m_localStatus->hide();
    ColloquayTheme::showTextIn(*m_localStatus, ColloquayTheme::SystemColor::orange);
    states->addWidget(ready);
    states->addWidget(m_localStatus);
  }
  QList<LabeledField*> rows{new LabeledField(localized("本机转写"), status, section)};
  column->addWidget(rows.back());

  m_languagePicker = new QComboBox;
  m_languagePicker->setObjectName(QStringLiteral("language"));
  for (const QString& localeID : LocalSpeech::supportedLocaleIDs())
    m_languagePicker->addItem(LocalSpeech::languageName(localeID).value_or(localeID), localeID);
  rows.append(new LabeledField(localized("识别语言"), m_languagePicker, section));
  column->addWidget(rows.back());
  connect(m_languagePicker, &QComboBox::activated, this, [this, localID](int index) {
    setLanguage(m_languagePicker->itemData(index).toString(), localID);
    // The screens that follow the configurations (the new-recording form under the sheet)
    // learn of the new language; this step keeps its sections, which show the same services.
    m_model.refreshProviderConfigs();
  });

  if (!engine.registry().descriptors(ProviderKind::llm).isEmpty()) {
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    if (cloud)
      line->addWidget(checkedLabel(cloud->displayName, &m_cloudName));
    line->addStretch(1);
    m_cloudButton = new QPushButton(cloud ? localized("更改…") : localized("设置…"), content);
    m_cloudButton->setObjectName(QStringLiteral("cloudTranscription"));
    m_cloudButton->setAutoDefault(false);
    line->addWidget(m_cloudButton);
    auto* row = new LabeledField(cloud ? localized("大模型转写") : localized("改用大模型转写"),
                                 content, section);
    m_cloudRowTitle = row->titleLabel();
    rows.append(row);
    column->addWidget(row);
    connect(m_cloudButton, &QPushButton::clicked, this, [this] { showCloudSheet(); });
  }

  LabeledField::alignTitles(rows);

  auto* footer = new QLabel(section);
  footer->setObjectName(QStringLiteral("sectionFooter"));
  setPhraseWrappedText(*footer, localized("免费，在这台电脑上完成，录音不离开电脑。"));
  footer->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  useSecondaryText(*footer);
  column->addWidget(footer);

  // Shown again, the section reads the stored language again; a failed read counts as none.
  const std::optional<QString> stored = LocalTranscriptionUI::language(localID, engine);
  m_language.clear();
  setLanguage(stored.value_or(LocalSpeech::defaultLocaleID(m_preferredLanguages)), localID);
  return section;
}

void OnboardingServicesStep::setLanguage(const QString& language, const QString& localID) {
  if (m_languagePicker)
    m_languagePicker->setCurrentIndex(m_languagePicker->findData(language));
  if (language.isEmpty() || language == m_language)
    return;
  m_language = language;
  // The write's result is not shown: the picker keeps what the user chose.
  (void)LocalTranscriptionUI::setLanguage(language, localID, *m_model.environment().engine);
  refreshLocalStatus();
}

void OnboardingServicesStep::refreshLocalStatus() {
  // Asked with a default cloud service too, whose row shows no status: the notes section's
  // footer still says whether recordings are transcribed without a key.
  if (!m_languagePicker)
    return;
  const std::shared_ptr<LocalSpeechEngine> engine =
      m_model.environment().engine->registry().speechEngine();
  if (!engine) {
    showLocalStatus(LocalSpeechModelStatus::unsupported, {});
    return;
  }
  const QString asked = m_language;
  // The widgets shown are looked up when the answer comes: a rebuild meanwhile made new ones.
  findModelStatus(this, engine, asked, [this, engine, asked](LocalSpeechModelStatus status) {
    if (asked != m_language)
      return;
    if (status != LocalSpeechModelStatus::unsupported) {
      showLocalStatus(status, {});
      return;
    }
    findServedLanguages(this, engine, [this, asked](const QStringList& served) {
      if (asked == m_language)
        showLocalStatus(LocalSpeechModelStatus::unsupported, served);
    });
  });
}

void OnboardingServicesStep::showSubtitle(bool transcribes) {
  m_header->setSubtitle(transcribes ? localized("录音和转写已经能用了，下面可按需调整")
                                    : localized("填入你自己的 API Key 后，录音会自动转成文字"));
}

void OnboardingServicesStep::showLocalStatus(LocalSpeechModelStatus status, const QStringList& served) {
  const bool ready = status == LocalSpeechModelStatus::ready;
  m_transcribesFree = ready;
  if (m_llm && m_llm->footerLabel())
    setPhraseWrappedText(*m_llm->footerLabel(), llmFooter(ready));
  m_localAnswered = true;
  // A default cloud service transcribes whatever the on-device status; its row shows none.
  if (!m_localStatus)
    return;
  // Recordings are transcribed already only where the engine takes the chosen language.
  showSubtitle(ready);
  m_ready->parentWidget()->setVisible(ready);
  m_localStatus->setVisible(!ready);
  setPhraseWrappedText(*m_localStatus, status == LocalSpeechModelStatus::unsupported && !served.isEmpty()
                                            ? servedLanguagesText(served)
                                            : modelStatusText(status));
}

void OnboardingServicesStep::showCloudSheet() {
  if (m_cloudSheet)
    return;
  AppModel* model = &m_model;
  auto draft = std::make_unique<OnboardingServiceDraft>(
      *m_model.environment().engine, ProviderKind::asr,
      LocalTranscriptionUI::cloudDescriptors(m_model.environment().engine->registry()), true,
      [model] { model->refreshProviderConfigs(); });
  m_cloudSheet = new OnboardingCloudTranscriptionSheet(std::move(draft), this);
  m_cloudSheet->setAttribute(Qt::WA_DeleteOnClose);
  m_cloudSheet->open();
}

} // namespace tov
