/*
 * Shows on one form line whether the speech model of a language is installed, and below it which
 * languages the engine serves. The constructor lays out the labels, puts them into the waiting
 * state and then starts two independent questions to the engine, one for the status and one for
 * the languages. Each question runs as a coroutine that hands its answer to a callback of the
 * view, if the view still lives. Every status, the waiting one included, reaches the widgets
 * through present(), so the indicator, the label and the hint change together.
 */
#include "ColloquayMac/Settings/LocalModelStatusView.h"

#include "ColloquayMac/Onboarding/SecondaryText.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "TovCore/Support/Localized.h"
#include "TovProviders/Speech/LocalSpeech.h"
#include "TovProviders/Speech/LocalSpeechEngine.h"
#include "TovProviders/Speech/SystemSpeechEngine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QCoro/QCoroTask>

#include <functional>

namespace tov {

QString modelStatusText(LocalSpeechModelStatus status) {
  switch (status) {
  case LocalSpeechModelStatus::ready:
    return localized("语音模型：已就绪");
  case LocalSpeechModelStatus::notInstalled:
    return localized("语音模型：未安装");
  case LocalSpeechModelStatus::downloading:
    return localized("语音模型：下载中…");
  case LocalSpeechModelStatus::unsupported:
    return localized("该语言暂不支持本机转写");
  }
  // The switch has no default, so that a compiler can warn when the enum gains a case; a value
  // outside the enum gives an empty text.
  return {};
}

namespace {

// Parameters are taken by value because they must outlive the caller while the coroutine waits: a
// reference to the language could dangle by then. The shared engine pointer keeps the engine alive
// for the whole wait.
QCoro::Task<void> askStatus(QPointer<QObject> receiver, std::shared_ptr<LocalSpeechEngine> engine,
                            QString language, std::function<void(LocalSpeechModelStatus)> apply) {
  const LocalSpeechModelStatus status = co_await engine->modelStatus(language);
  // The QPointer turns null when the receiver is destroyed, so this test must come after the
  // co_await; made before it, it would tell nothing about the time of the answer.
  if (receiver)
    apply(status);
}

QCoro::Task<void> askServed(QPointer<QObject> receiver, std::shared_ptr<LocalSpeechEngine> engine,
                            std::function<void(QStringList)> apply) {
  QStringList served = co_await LocalSpeech::servedLocaleIDs(std::move(engine));
  if (receiver)
    apply(std::move(served));
}

} // namespace

LocalModelStatusView::LocalModelStatusView(QString language,
                                           std::shared_ptr<LocalSpeechEngine> engine,
                                           QWidget* parent)
    : QWidget(parent), m_language(std::move(language)), m_engine(std::move(engine)) {
  setObjectName(QStringLiteral("localModelStatus"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  m_busy = new BusyIndicator(this);
  m_busy->setObjectName(QStringLiteral("modelStatusBusy"));
  m_statusLabel = new QLabel(this);
  m_statusLabel->setObjectName(QStringLiteral("modelStatus"));
  m_statusLabel->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::callout));
  row->addWidget(m_busy, 0, Qt::AlignVCenter);
  row->addWidget(m_statusLabel, 0, Qt::AlignVCenter);
  row->addStretch(1);
  column->addLayout(row);
  m_hint = new QLabel(this);
  m_hint->setObjectName(QStringLiteral("modelInstallHint"));
  m_hint->setWordWrap(true);
  m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_hint->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  useSecondaryText(*m_hint);
  column->addWidget(m_hint);
  m_languages = new QLabel(this);
  m_languages->setObjectName(QStringLiteral("supportedLanguages"));
  m_languages->setWordWrap(true);
  m_languages->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  useSecondaryText(*m_languages);
  m_languages->hide();
  column->addWidget(m_languages);

  // The waiting state comes first: without an engine refresh() presents its answer at once, and a
  // later present(std::nullopt) would hide it again.
  present(std::nullopt);
  findSupportedLanguages();
  refresh();
}

LocalModelStatusView::~LocalModelStatusView() = default;

void LocalModelStatusView::setLanguage(const QString& language) {
  if (language == m_language)
    return;
  m_language = language;
  refresh();
}

// Without an engine the answer comes synchronously, so the statusChanged of the constructor's own
// call fires before anyone can connect; whoever makes the view reads status() instead.
void LocalModelStatusView::refresh() {
  if (!m_engine) {
    present(LocalSpeechModelStatus::unsupported);
    return;
  }
  // The lambda may hold a plain `this` because the receiver is the same object: once it is gone,
  // the callback isn't run.
  findModelStatus(this, m_engine, m_language,
                  [this](LocalSpeechModelStatus status) { present(status); });
}

void LocalModelStatusView::findSupportedLanguages() {
  if (!m_engine)
    return;
  findServedLanguages(this, m_engine, [this](const QStringList& localeIDs) {
    m_supported.clear();
    for (const QString& localeID : localeIDs)
      m_supported << LocalSpeech::languageName(localeID).value_or(localeID);
    m_languages->setText(servedLanguagesText(localeIDs));
    m_languages->setVisible(!m_supported.isEmpty());
  });
}

// The task is dropped on purpose: a QCoro task starts at the call and runs on to its end without
// its handle.
void findModelStatus(QObject* receiver, std::shared_ptr<LocalSpeechEngine> engine,
                     const QString& language, std::function<void(LocalSpeechModelStatus)> apply) {
  (void)askStatus(receiver, std::move(engine), language, std::move(apply));
}

void findServedLanguages(QObject* receiver, std::shared_ptr<LocalSpeechEngine> engine,
                         std::function<void(const QStringList&)> apply) {
  (void)askServed(receiver, std::move(engine), std::move(apply));
}

// Only the counts are compared, so localeIDs has to be a subset of the picker's locales without
// duplicates: 2 served of 5 gives the limiting sentence, 5 of 5 the plain one.
QString servedLanguagesText(const QStringList& localeIDs) {
  QStringList names;
  for (const QString& localeID : localeIDs)
    names << LocalSpeech::languageName(localeID).value_or(localeID);
  const QString joined = names.join(localized("、"));
  // Said as a limit where the engine leaves languages of the picker out, as pocketsphinx's
  // English model does every Chinese one.
  return localeIDs.size() < LocalSpeech::supportedLocaleIDs().size()
             ? localized("这台电脑的本机转写只识别 %@", joined)
             : localized("本机转写支持的语言：%@", joined);
}

void LocalModelStatusView::present(std::optional<LocalSpeechModelStatus> status) {
  const bool answered = status.has_value();
  m_status = status;
  m_busy->setVisible(!answered);
  m_statusLabel->setVisible(answered);
  m_statusLabel->setText(answered ? modelStatusText(*status) : QString());
  // An empty optional equals no status, so the hint stays hidden while the answer is awaited.
  const bool missing = status == LocalSpeechModelStatus::notInstalled;
  m_hint->setText(missing ? localized("请用系统的软件包管理器安装 %@", SystemSpeechEngine::modelPackage())
                          : QString());
  m_hint->setVisible(missing);
  // Emitted last, so that a slot finds status() and the labels already up to date; the waiting
  // state is not announced.
  if (answered)
    Q_EMIT statusChanged();
}

} // namespace tov
