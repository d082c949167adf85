/*
 * Builds small widgets and runs the question whether a configuration stays untranscribed. The
 * indicator and the hint are returned without a parent, so the caller has to place them. ask()
 * numbers each question in a counter shared with its coroutine and does not wait; when the answer
 * comes, the coroutine compares the numbers and drops a stale one.
 */
#include "ColloquayMac/Recording/RecordingWidgets.h"

#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Recording/RecordingColors.h"
#include "ColloquayMac/Shell/BusyIndicator.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "TovEngine/LocalTranscriptionUI.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace tov::RecordingWidgets {

namespace {

// The pointer, counter, id and callback are taken by value, so they live in the coroutine across
// the wait. `environment` is a reference and must outlive the question.
QCoro::Task<void> askUntranscribed(QPointer<QObject> receiver, std::shared_ptr<const std::uint64_t> asked,
                                   std::uint64_t question, const EngineEnvironment& environment,
                                   QString configID, std::function<void(bool)> apply) {
  const bool untranscribed =
      co_await LocalTranscriptionUI::leavesUntranscribed(std::move(configID), environment);
  // Both tests follow the wait, since either may have changed during it. After questions 1 and 2
  // the counter stands at 2, so the answer to 1 is dropped even if it comes last.
  if (receiver && *asked == question)
    apply(untranscribed);
}

} // namespace

void UntranscribedCheck::ask(const EngineEnvironment& environment, const QString& configID,
                             std::function<void(bool)> apply) {
  const std::uint64_t question = ++*m_asked;
  (void)askUntranscribed(m_receiver, m_asked, question, environment, configID, std::move(apply));
}

QLabel* makeCaption(const QString& text) {
  return makeSecondaryLabel(text, ColloquayTheme::TextStyle::caption);
}

QWidget* makeBusyIndicator(const QString& text) {
  auto* indicator = new QWidget;
  auto* layout = new QHBoxLayout(indicator);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new BusyIndicator, 0, Qt::AlignVCenter);
  QLabel* caption = makeCaption(text);
  caption->setWordWrap(false);
  layout->addWidget(caption, 0, Qt::AlignVCenter);
  return indicator;
}

QWidget* makeHeadphonesHint(const QString& text, bool caption) {
  auto* hint = new QWidget;
  hint->setObjectName(QStringLiteral("headphonesHint"));
  auto* layout = new QHBoxLayout(hint);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  // The font has to be set before fontMetrics() is read below, or the symbol would be sized for
  // another font.
  if (caption)
    label->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  ColloquayTheme::showTextIn(*label, ColloquayTheme::SystemColor::orange);
  // The symbol as tall as the text's first line, so both start at the same height.
  const int side = label->fontMetrics().height();
  auto* symbol = new QLabel;
  Icons::show(*symbol, Icons::Symbol::headphones, side, RecordingColors::orange);
  layout->addWidget(symbol, 0, Qt::AlignTop);
  layout->addWidget(label, 1);
  return hint;
}

} // namespace tov::RecordingWidgets
