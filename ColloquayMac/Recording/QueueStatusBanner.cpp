/*
 * Maps the model's queue status to one row of symbol, text and buttons. Everything visible is set
 * in refresh(), which runs once at construction and again on each queue status or appearance
 * signal; it asks row() which case applies and takes the wording from the static text helpers.
 * Clicks on resume and retry go straight to the model and change nothing here, so the row moves on
 * only when the model signals a new status.
 */
#include "ColloquayMac/Recording/QueueStatusBanner.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Recording/RecordingColors.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/QueueStatus.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace tov {
QueueStatusBanner::QueueStatusBanner(AppModel& model, std::function<void()> openSettings,
                                     QWidget* parent)
    : QWidget(parent), m_model(model), m_openSettings(std::move(openSettings)), m_symbol(new QLabel),
      m_text(plainLabel()), m_openSettingsButton(new QPushButton(localized("打开设置"))),
      m_resumeButton(new QPushButton(localized("继续转写"))),
      m_retryButton(new QPushButton(localized("立即重试"))) {
  setObjectName(QStringLiteral("queueStatusBanner"));
  m_symbol->setObjectName(QStringLiteral("queueStatusSymbol"));
  m_text->setObjectName(QStringLiteral("queueStatusText"));
  m_text->setWordWrap(true);
  m_openSettingsButton->setObjectName(QStringLiteral("openSettingsButton"));
  m_resumeButton->setObjectName(QStringLiteral("resumeTranscriptionButton"));
  m_retryButton->setObjectName(QStringLiteral("retryNowButton"));
  // The widgets were created without a parent; adding them to a layout installed on the banner
  // makes it their owner.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_symbol);
  layout->addWidget(m_text, 1);
  layout->addWidget(m_openSettingsButton);
  layout->addWidget(m_resumeButton);
  layout->addWidget(m_retryButton);

  connect(m_openSettingsButton, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function would throw, so a banner built without this action ignores
    // the click.
    if (m_openSettings)
      m_openSettings();
  });
  // The resume runs on without the banner: the model owns the request.
  connect(m_resumeButton, &QPushButton::clicked, &m_model, &AppModel::resumeTranscription);
  connect(m_retryButton, &QPushButton::clicked, &m_model, &AppModel::resumeTranscription);
  connect(&m_model, &AppModel::queueStatusChanged, this, &QueueStatusBanner::refresh);
  // The palette holds a fixed colour, so it has to be looked up again when the appearance changes,
  // even with the status unchanged.
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this,
          &QueueStatusBanner::refresh);
  // The signals report only later changes; a queue already paused at construction would otherwise
  // go unshown.
  refresh();
}

QueueStatusBanner::~QueueStatusBanner() = default;

// The order decides when several apply: a status with both a pause reason and a retry time gives
// paused. refresh() relies on these tests when it dereferences the optionals.
QueueStatusBanner::Row QueueStatusBanner::row(const QueueStatus& status) {
  if (status.pausedReason)
    return Row::paused;
  if (status.retryNotBefore)
    return Row::retry;
  switch (status.backlog) {
  case BacklogLevel::normal:
    return Row::none;
  case BacklogLevel::warning:
  case BacklogLevel::critical:
    return Row::backlog;
  }
  return Row::none;
}

QString QueueStatusBanner::backlogText(double pendingSeconds) {
  // Drops the started minute: 150 seconds gives 2, and 59 gives 0. The type has to match the %lld
  // placeholder.
  const auto minutes = static_cast<long long>(std::trunc(pendingSeconds / 60.0));
  return localized("转写积压约 %lld 分钟音频", minutes);
}

QString QueueStatusBanner::retryTimeText(const QDateTime& retryNotBefore, const QLocale& locale) {
  // The locale's short style, given seconds where it has none (the attempt's exact clock
  // time; the long style would add a time zone).
  QString format = locale.timeFormat(QLocale::ShortFormat);
  if (!format.contains(QLatin1Char('s'))) {
    // Seconds go right behind the minutes, ahead of any AM/PM marker: "h:mm AP" becomes "h:mm:ss
    // AP". A format without "mm" is used unchanged.
    const qsizetype minutes = format.lastIndexOf(QLatin1String("mm"));
    if (minutes >= 0)
      format.insert(minutes + 2, QLatin1String(":ss"));
  }
  // Converted before the time is taken, since time() reads the clock in the value's own zone:
  // 10:00 UTC shows as 18:00 at UTC+8.
  return locale.toString(retryNotBefore.toLocalTime().time(), format);
}

QString QueueStatusBanner::text() const {
  return m_row == Row::none ? QString() : m_text->text();
}

QColor QueueStatusBanner::textColor() const {
  return m_text->palette().color(QPalette::WindowText);
}

void QueueStatusBanner::refresh() {
  const QueueStatus& status = m_model.queueStatus();
  m_row = row(status);
  // These defaults are the paused row's look: that case sets only its text, retry also replaces
  // the symbol, and backlog replaces the colours too.
  QColor color = RecordingColors::orange();
  QString text;
  Icons::Symbol symbol = Icons::Symbol::paused;
  Icons::ColorSource symbolColor = RecordingColors::orange;
  switch (m_row) {
  case Row::none:
    break;
  case Row::paused:
    text = localized("转写已暂停：%@", *status.pausedReason);
    break;
  case Row::retry:
    text = localized("网络或服务异常，将于 %@ 后自动重试", retryTimeText(*status.retryNotBefore));
    symbol = Icons::Symbol::history;
    break;
  case Row::backlog:
    text = backlogText(status.pendingSeconds);
    color = ColloquayTheme::current(status.backlog == BacklogLevel::critical
                                        ? ColloquayTheme::SystemColor::red
                                        : ColloquayTheme::SystemColor::yellow);
    symbol = Icons::Symbol::backlog;
    // The level is chosen now, but the colour is looked up whenever the function is called. The
    // lambdas capture nothing, so they don't depend on the status reference.
    symbolColor =
        status.backlog == BacklogLevel::critical
            ? Icons::ColorSource([] { return ColloquayTheme::current(ColloquayTheme::SystemColor::red); })
            : Icons::ColorSource([] { return ColloquayTheme::current(ColloquayTheme::SystemColor::yellow); });
    break;
  }
  m_text->setText(text);
  // Edits a copy of the label's palette so that its other roles keep their colours.
  QPalette palette = m_text->palette();
  palette.setColor(QPalette::WindowText, color);
  m_text->setPalette(palette);
  Icons::show(*m_symbol, symbol, 16, symbolColor);
  m_symbol->setVisible(m_row != Row::none);
  m_openSettingsButton->setVisible(m_row == Row::paused);
  m_resumeButton->setVisible(m_row == Row::paused);
  m_retryButton->setVisible(m_row == Row::retry);
  // Shown only inside a parent: a banner built on its own must not open as a window.
  if (m_row == Row::none)
    hide();
  else if (parentWidget())
    show();
}

} // namespace tov
