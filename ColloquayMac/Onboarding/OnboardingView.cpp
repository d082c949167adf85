/*
 * Runs the first-run sheet: builds the welcome and privacy pages and the footer up front, then
 * lets showStep() bring pages and buttons in line with m_state after each move. The service drafts
 * are made on the first show and shared by each services page built later, so typed values survive
 * going back. The paths that end the run meet in finish(), which checks the consent and the step,
 * records the consent and calls the callback once. Until then reject() and closeEvent() refuse to
 * close the sheet.
 */
#include "ColloquayMac/Onboarding/OnboardingView.h"
#include "ColloquayMac/Shell/PhraseBreaks.h"

#include "ColloquayMac/Model/AboutInfo.h"
#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Onboarding/OnboardingHeader.h"
#include "ColloquayMac/Onboarding/OnboardingServiceDrafts.h"
#include "ColloquayMac/Onboarding/OnboardingServicesStep.h"
#include "ColloquayMac/Onboarding/PrivacyBulletList.h"
#include "ColloquayMac/Onboarding/SecondaryText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Divider.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/ScreenRoom.h"
#include "ColloquayMac/Shell/ScrollingColumn.h"
#include "ColloquayMac/Shell/SheetButtons.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/ConsentStore.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovEngine/LocalTranscriptionUI.h"
#include "TovEngine/OnboardingGate.h"
#include "TovEngine/OnboardingServiceDraft.h"
#include "TovProviders/Catalog/ProviderRegistry.h"
#include "TovProviders/Speech/LocalSpeech.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tov {

namespace {

constexpr int stepPadding = 32;
constexpr int stepSpacing = 28;
constexpr int footerPadding = 16;

// A step's content: header and body centred in a column.
QWidget* stepPage(OnboardingHeader* header, QWidget* body, int bodyWidth) {
  // It scrolls where the screen leaves the guide less than its height.
  const ScrollingColumn page =
      ScrollingColumn::make({stepPadding, stepPadding, stepPadding, stepPadding}, stepSpacing,
                            ScrollingColumn::Background::parents);
  QVBoxLayout* column = page.column;
  column->addWidget(header);
  // Centred by stretches, not by alignment: an aligned item gets only its size hint's
  // height, which clips wrapped lines.
  body->setMaximumWidth(bodyWidth);
  // The body takes nearly all the width until its maximum stops it, and the two stretches share
  // the rest. In a 560 wide sheet the padding leaves 496, so a 400 wide body has about 48 on
  // either side.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(body, 100);
  row->addStretch(1);
  column->addLayout(row);
  // Takes the spare height, so header and body stay at the top of a tall page.
  column->addStretch(1);
  return page.area;
}

QWidget* featureRow(Icons::Symbol symbol, const QString& title,
                    const QString& subtitle) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("featureRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(14);
  auto* image = new QLabel(row);
  // The fixed width is larger than the 22 pixel symbol, so the texts of all rows start at the same
  // x whatever the symbol's shape.
  image->setFixedWidth(32);
  image->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Icons::show(*image, symbol, 22, Icons::accentColor);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titleLabel = new QLabel(title, row);
  titleLabel->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::headline));
  auto* subtitleLabel = new QLabel(row);
  subtitleLabel->setObjectName(QStringLiteral("featureSubtitle"));
  setPhraseWrappedText(*subtitleLabel, subtitle);
  useSecondaryText(*subtitleLabel);
  texts->addWidget(titleLabel);
  texts->addWidget(subtitleLabel);
  line->addWidget(image, 0, Qt::AlignTop);
  // The texts get all the width beside the image, which the wrapped subtitle needs to break its
  // lines late.
  line->addLayout(texts, 1);
  return row;
}

QPushButton* footerButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  // Return presses only the step's own default button, never a focused one.
  button->setAutoDefault(false);
  return button;
}

} // namespace

// The page widgets and footer buttons must all exist before the closing showStep(), which sets
// their texts, visibility and default state. No drafts exist yet at that point.
OnboardingView::OnboardingView(AppModel& model, bool skipsServices, std::function<void()> onFinish,
                               QWidget* parent)
    : QDialog(parent), m_model(model), m_onFinish(std::move(onFinish)),
      m_state{.step = OnboardingStep::welcome, .consented = false, .skipsServices = skipsServices} {
  setObjectName(QStringLiteral("onboarding"));
  setWindowTitle(localized("欢迎使用 Colloquay"));
  // No close button: only finishing ends the sheet.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Width and height are limited separately: with 1200 × 500 of room the sheet becomes 560 × 500.
  setFixedSize(QSize(sideLength, sideLength).boundedTo(roomOnScreen(*this)));
  setBackgroundRole(QPalette::Window);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_pages = new QStackedLayout;
  m_welcome = makeWelcome();
  m_privacy = makePrivacy();
  m_pages->addWidget(m_welcome);
  m_pages->addWidget(m_privacy);
  column->addLayout(m_pages, 1);
  column->addWidget(new Divider(Qt::Horizontal, this));

  QHBoxLayout* footer = SheetButtons::row();
  footer->setContentsMargins(footerPadding, footerPadding, footerPadding, footerPadding);
  m_back = footerButton(localized("上一步"), this);
  m_back->setObjectName(QStringLiteral("back"));
  // Left without a text because showStep() sets one that depends on the step.
  m_primary = footerButton(QString(), this);
  m_primary->setObjectName(QStringLiteral("primary"));
  m_later = footerButton(localized("稍后设置"), this);
  m_later->setObjectName(QStringLiteral("later"));
  m_done = footerButton(localized("完成"), this);
  m_done->setObjectName(QStringLiteral("done"));
  // Each step's closing action is filled, "完成" too, which Return does not press.
  makeProminent(m_primary);
  makeProminent(m_done);
  footer->addWidget(m_back);
  footer->addStretch(1);
  footer->addWidget(m_primary);
  footer->addWidget(m_later);
  footer->addWidget(m_done);
  column->addLayout(footer);

  connect(m_back, &QPushButton::clicked, this, [this] {
    m_state.back();
    showStep();
  });
  connect(m_primary, &QPushButton::clicked, this, [this] { primaryPressed(); });
  // Finishes without saving the drafts; the consent was already given on the privacy step, so
  // finish() accepts it.
  connect(m_later, &QPushButton::clicked, this, [this] { finish(); });
  connect(m_done, &QPushButton::clicked, this, [this] { donePressed(); });
  showStep();
}

OnboardingView::~OnboardingView() = default;

// The rows follow what the provider registry offers: the transcription text depends on whether the
// on-device descriptor is registered, and the two rows on notes and library appear only with at
// least one language model. The page is built once, so later changes to the registry do not show
// here.
QWidget* OnboardingView::makeWelcome() {
  const ProviderRegistry& registry = m_model.environment().engine->registry();
  const bool hasLocal =
      registry.descriptor(QString::fromUtf16(LocalSpeech::descriptorID)).has_value();
  const bool offersLLM = !registry.descriptors(ProviderKind::llm).isEmpty();
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(18);
  using Symbol = Icons::Symbol;
  rows->addWidget(featureRow(Symbol::microphone, localized("录音"),
                             localized("录下会议，麦克风与电脑声音都可以")));
  rows->addWidget(featureRow(Symbol::transcript, localized("转写"),
                             hasLocal ? localized("免费，在本机把录音转成文字")
                                      : localized("把录音转成带说话人的文字")));
  if (offersLLM) {
    rows->addWidget(featureRow(Symbol::notes, localized("纪要与大纲"),
                               localized("填入自己的 API Key 后自动生成（可选）")));
    rows->addWidget(featureRow(Symbol::library, localized("沉淀资料"),
                               localized("把人员、待办、术语沉淀进资料库")));
  }
  auto* header = new OnboardingHeader(Symbol::welcome,
                                      localized("欢迎使用 Colloquay"), std::nullopt);
  return stepPage(header, body, 400);
}

// The page asks for no tick or switch: the consent is given by the footer's primary button, in
// primaryPressed().
QWidget* OnboardingView::makePrivacy() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(new PrivacyBulletList(body));
  auto* policy = new QPushButton(localized("查看隐私政策"), body);
  policy->setObjectName(QStringLiteral("privacyPolicy"));
  policy->setFlat(true);
  // Keeps Return for the sheet's own default button even while this one has the focus.
  policy->setAutoDefault(false);
  policy->setCursor(Qt::PointingHandCursor);
  policy->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
  ColloquayTheme::showTextAsLink(*policy);
  column->addWidget(policy, 0, Qt::AlignLeft);
  // A build without the page's address has nothing to open.
  policy->setVisible(!aboutPrivacyPolicyURL().isEmpty());
  connect(policy, &QPushButton::clicked, this,
          [] { (void)QDesktopServices::openUrl(aboutPrivacyPolicyURL()); });
  auto* header = new OnboardingHeader(Icons::Symbol::shield,
                                      localized("数据与隐私"), std::nullopt);
  return stepPage(header, body, 440);
}

void OnboardingView::showEvent(QShowEvent* event) {
  // Runs on the first show only; a sheet hidden and shown again keeps its drafts and what was
  // typed in them.
  if (!m_drafts) {
    m_drafts = new OnboardingServiceDrafts(m_model, this);
    // A draft that starts or ends its work changes whether "完成" can be pressed. Both drafts are
    // watched because either one may be the last to become idle.
    for (OnboardingServiceDraft* draft : {&m_drafts->cloudASR(), &m_drafts->llm()})
      connect(draft, &OnboardingServiceDraft::isBusyChanged, this, [this] { updateDone(); });
    // If the services step was reached before the first show, its page could not be built without
    // drafts, so the step is shown again now that they exist.
    showStep();
  }
  QDialog::showEvent(event);
}

// Must follow each change of m_state.step, because nothing else updates the page and the footer.
// Calling it again for the same step is harmless on the first two pages, but replaces the services
// page with a new one.
void OnboardingView::showStep() {
  const bool onServices = m_state.step == OnboardingStep::services;
  switch (m_state.step) {
  case OnboardingStep::welcome:
    m_pages->setCurrentWidget(m_welcome);
    m_primary->setText(localized("继续"));
    break;
  case OnboardingStep::privacy:
    m_pages->setCurrentWidget(m_privacy);
    // Without a services step this press ends the onboarding, so the button says so.
    m_primary->setText(m_state.isLastStep() ? localized("同意并开始使用") : localized("同意并继续"));
    break;
  case OnboardingStep::services:
    // Built anew each time it shows; what was typed lives in the drafts.
    if (m_servicesStep) {
      // The old page leaves the stack before the new one is added, and its deletion waits for the
      // event loop.
      m_pages->removeWidget(m_servicesStep);
      m_servicesStep->deleteLater();
      m_servicesStep = nullptr;
    }
    if (m_drafts) {
      m_servicesStep =
          new OnboardingServicesStep(m_model, *m_drafts, LocalSpeech::preferredLanguages());
      m_pages->addWidget(m_servicesStep);
      m_pages->setCurrentWidget(m_servicesStep);
    }
    break;
  }
  m_back->setEnabled(!m_state.isFirstStep());
  m_primary->setVisible(!onServices);
  // Return agrees or continues on the first two steps; on the services step the primary button
  // gives up that role along with its visibility.
  m_primary->setDefault(!onServices);
  m_later->setVisible(onServices);
  m_done->setVisible(onServices);
  updateDone();
}

// Before the first show there are no drafts and so nothing to wait for, and the button stays
// enabled.
void OnboardingView::updateDone() {
  m_done->setEnabled(!m_drafts || !m_drafts->isBusy());
}

void OnboardingView::primaryPressed() {
  switch (m_state.step) {
  case OnboardingStep::welcome:
    m_state.advance();
    showStep();
    return;
  case OnboardingStep::privacy:
    // Must come before both branches: finish() refuses to run without the consent, and advance()
    // does not leave the privacy step without it.
    m_state.consented = true;
    // With services skipped the steps are welcome and privacy, so agreeing finishes here;
    // otherwise it leads on to the services step.
    if (m_state.isLastStep()) {
      finish();
      return;
    }
    m_state.advance();
    showStep();
    return;
  case OnboardingStep::services:
    // The primary button is hidden on this step, so a press has nothing to do.
    return;
  }
}

// Finishes only when both saves succeed. If one fails the sheet stays open with m_finished still
// false, and the user can correct the entry and press again.
void OnboardingView::donePressed() {
  if (!m_drafts) {
    finish();
    return;
  }
  // With an on-device configuration the cloud draft is not part of the page, so it is not saved
  // and transcription counts as done. The language model draft is saved in either case.
  const bool hasLocal =
      LocalTranscriptionUI::localConfigID(m_drafts->model().transcriptionConfigs()).has_value();
  // Both saves run even when the first fails, so each section shows its own result.
  const bool transcriptionSaved = hasLocal || m_drafts->cloudASR().save();
  const bool llmSaved = m_drafts->llm().save();
  if (transcriptionSaved && llmSaved)
    finish();
}

void OnboardingView::finish() {
  // Repeated calls and calls made too early do nothing, so the callback runs at most once and the
  // consent is never stored before the user agreed and reached the last step.
  if (!m_state.consented || !m_state.isLastStep() || m_finished)
    return;
  QSettings defaults;
  ConsentStore::record(OnboardingGate::currentConsentVersion, QDateTime::currentDateTime(), defaults);
  // Set before the callback, because the presenter closes the sheet from it and both reject() and
  // closeEvent() test this flag.
  m_finished = true;
  if (m_onFinish)
    m_onFinish();
}

void OnboardingView::reject() {
  // Only finishing dismisses the sheet; the presenter's close after it goes through here.
  if (m_finished)
    QDialog::reject();
}

void OnboardingView::closeEvent(QCloseEvent* event) {
  if (!m_finished) {
    // An ignored close event leaves the window open, which also covers closes that come from the
    // window system and not from a button.
    event->ignore();
    return;
  }
  // QDialog's handler calls reject() on a visible dialog, so the two overrides have to agree on
  // when closing is allowed.
  QDialog::closeEvent(event);
}

} // namespace tov
