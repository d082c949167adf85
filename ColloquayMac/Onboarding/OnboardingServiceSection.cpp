/*
 * Shows one service draft as a form and keeps the two in step. The picker and the key field write
 * to the draft only on a user's action, and the draft's change signals lead back to the show
 * methods, which redraw from its current values. The form is built only when the draft has
 * options; otherwise a single note takes its place.
 */
#include "ColloquayMac/Onboarding/OnboardingServiceSection.h"
#include "ColloquayMac/Shell/PhraseBreaks.h"

#include "ColloquayMac/Onboarding/SecondaryText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/LabeledField.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/OnboardingServiceDraft.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QCoro/QCoroTask>

namespace tov {

OnboardingServiceSection::OnboardingServiceSection(OnboardingServiceDraft& draft,
                                                   const QString& header,
                                                   const std::optional<QString>& footer,
                                                   QWidget* parent)
    : QGroupBox(header, parent), m_draft(draft) {
  auto* column = new QVBoxLayout(this);
  compact(*column);
  // Without options the picker, key, test and feedback pointers stay null and nothing is connected
  // to the draft. The show methods use those pointers unchecked, so they must not run in that
  // case.
  if (m_draft.options().isEmpty()) {
    auto* none = new QLabel(localized("暂无可用服务"), this);
    none->setObjectName(QStringLiteral("noServices"));
    useSecondaryText(*none);
    column->addWidget(none);
  } else {
    m_picker = new QComboBox;
    // Items follow the order of options(), so row 1 is options().at(1). The identity stored with
    // each item lets showSelection() find its row again.
    for (const OnboardingServiceDraft::Option& option : m_draft.options())
      m_picker->addItem(option.name, option.identity());
    auto* providerRow = new LabeledField(localized("服务商"), m_picker, this);
    column->addWidget(providerRow);
    // activated fires only for a user's choice, so setCurrentIndex() in showSelection() does not
    // set the selection again.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
      if (index >= 0 && index < m_draft.options().size())
        m_draft.setSelection(m_draft.options().at(index));
    });

    m_guideRow = new QWidget(this);
    auto* guide = new QHBoxLayout(m_guideRow);
    guide->setContentsMargins(0, 0, 0, 0);
    m_guideNote = new QLabel(m_guideRow);
    m_guideNote->setObjectName(QStringLiteral("guideNote"));
    m_guideNote->setWordWrap(true);
    m_guideNote->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
    useSecondaryText(*m_guideNote);
    m_openGuide = new QPushButton(localized("打开申请页"), m_guideRow);
    m_openGuide->setAutoDefault(false);
    guide->addWidget(m_guideNote, 1);
    guide->addWidget(m_openGuide, 0, Qt::AlignTop);
    column->addWidget(m_guideRow);
    connect(m_openGuide, &QPushButton::clicked, this, [this] {
      if (const std::optional<ProviderSetupGuide> guide = m_draft.setupGuide())
        (void)QDesktopServices::openUrl(guide->signupURL);
    });

    m_key = new QLineEdit;
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setPlaceholderText(localized("粘贴密钥"));
    m_key->setText(m_draft.apiKey());
    auto* keyRow = new LabeledField(QStringLiteral("API Key"), m_key, this);
    column->addWidget(keyRow);
    LabeledField::alignTitles({providerRow, keyRow});
    // textEdited, unlike textChanged, stays silent on setText(), so a key coming from the draft is
    // not written back to it.
    connect(m_key, &QLineEdit::textEdited, this, [this](const QString& text) { m_draft.setApiKey(text); });

    auto* testRow = new QWidget(this);
    auto* test = new QHBoxLayout(testRow);
    test->setContentsMargins(0, 0, 0, 0);
    m_feedback = plainLabel(QString(), testRow);
    m_feedback->setObjectName(QStringLiteral("feedback"));
    m_feedback->setWordWrap(true);
    m_feedback->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
    m_feedback->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_test = new QPushButton(testRow);
    m_test->setAutoDefault(false);
    test->addWidget(m_feedback, 1);
    // At its own size at the trailing edge, also while there is no feedback beside it.
    test->addWidget(m_test, 0, Qt::AlignTop | Qt::AlignRight);
    column->addWidget(testRow);
    // The task outlives a closed view safely: the draft drops the result when it is gone.
    connect(m_test, &QPushButton::clicked, this, [this] { (void)m_draft.testConnection(); });

    connect(&m_draft, &OnboardingServiceDraft::selectionChanged, this, [this] { showSelection(); });
    connect(&m_draft, &OnboardingServiceDraft::apiKeyChanged, this, [this] {
      // When typing has already made the two equal, the field is left alone: setText() would move
      // the cursor to the end in the middle of an edit.
      if (m_key->text() != m_draft.apiKey())
        m_key->setText(m_draft.apiKey());
      showBusy();
    });
    connect(&m_draft, &OnboardingServiceDraft::isBusyChanged, this, [this] { showBusy(); });
    connect(&m_draft, &OnboardingServiceDraft::feedbackChanged, this, [this] { showFeedback(); });
    showSelection();
    showFeedback();
  }
  // Outside the branch above, so the footer also appears when there are no services.
  if (footer) {
    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("sectionFooter"));
    setPhraseWrappedText(*m_footer, *footer);
    m_footer->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
    useSecondaryText(*m_footer);
    column->addWidget(m_footer);
  }
}

OnboardingServiceSection::~OnboardingServiceSection() = default;

// Static so that the services step can give its on-device group the same spacing.
void OnboardingServiceSection::compact(QVBoxLayout& column) {
  column.setContentsMargins(10, 6, 10, 8);
  column.setSpacing(4);
}

void OnboardingServiceSection::showSelection() {
  const std::optional<OnboardingServiceDraft::Option>& selection = m_draft.selection();
  // Index -1 leaves the picker without a current item. It comes from a missing selection, and also
  // from findData() when no item has that identity.
  m_picker->setCurrentIndex(selection ? m_picker->findData(selection->identity()) : -1);
  showGuide();
  showBusy();
}

// Hides the whole row, button included, for a preset without a guide. That changes the section's
// height, and the services step refits its header on the layout request.
void OnboardingServiceSection::showGuide() {
  const std::optional<ProviderSetupGuide> guide = m_draft.setupGuide();
  m_guideRow->setVisible(guide.has_value());
  setPhraseWrappedText(*m_guideNote, guide ? guide->note : QString());
}

// Runs on key and selection changes too, because canSave() decides whether the button can be
// pressed, while isBusy() picks its wording.
void OnboardingServiceSection::showBusy() {
  m_test->setText(m_draft.isBusy() ? localized("测试中…") : localized("测试连接"));
  m_test->setEnabled(m_draft.canSave());
}

void OnboardingServiceSection::showFeedback() {
  const std::optional<QString>& feedback = m_draft.feedback();
  m_feedback->setText(feedback.value_or(QString()));
  m_feedback->setVisible(feedback.has_value());
}

} // namespace tov
