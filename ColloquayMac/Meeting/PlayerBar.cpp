/*
 * Shows the state of the model's player as a strip with either a message or a row of controls, and
 * turns input on the controls into calls on that player. Signals from the player, the model and
 * the theme lead to a full refresh, while position reports take a shorter path that touches only
 * the slider and the time. A drag stays local: its value is shown in the time text and reaches the
 * player as a single seek on release. Two flags keep the slider's own signals apart, one set while
 * code writes to the slider, the other during a drag.
 */
#include "ColloquayMac/Meeting/PlayerBar.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Model/MeetingRowText.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/Icons.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Meeting/ClockText.h"
#include "TovCore/Meeting/PlaybackRate.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/MeetingPlayer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tov {
namespace {

constexpr int playButtonWidth = 20;

} // namespace

// The widgets start without a parent; adding them to the two layouts hands them to this bar or to
// the controls row, which then own them.
PlayerBar::PlayerBar(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_message(plainLabel()), m_controls(new QWidget),
      m_play(new QToolButton), m_slider(new QSlider(Qt::Horizontal)), m_time(new QLabel),
      m_rate(new QToolButton), m_followButton(new QPushButton(localized("跟随"))) {
  setObjectName(QStringLiteral("playerBar"));
  // The page's own side margin, so that the controls line up with the page above them.
  const int margin = 2 * style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  m_message->setObjectName(QStringLiteral("playerMessage"));
  m_message->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::callout));
  m_message->setForegroundRole(QPalette::PlaceholderText);
  m_message->setContentsMargins(margin, 10, margin, 10);
  column->addWidget(m_message);

  auto* row = new QHBoxLayout(m_controls);
  row->setContentsMargins(margin, 8, margin, 8);
  row->setSpacing(10);
  m_play->setObjectName(QStringLiteral("playButton"));
  m_play->setAutoRaise(true);
  m_play->setFixedWidth(playButtonWidth + 8);
  m_play->setIconSize(QSize(playButtonWidth - 4, playButtonWidth - 4));
  row->addWidget(m_play);
  m_slider->setObjectName(QStringLiteral("positionSlider"));
  // Keys and the wheel would move the slider without a press and release.
  m_slider->setFocusPolicy(Qt::NoFocus);
  // The focus policy keeps keys away, but the wheel needs no focus, so eventFilter stops it.
  m_slider->installEventFilter(this);
  row->addWidget(m_slider, 1);
  m_time->setObjectName(QStringLiteral("playerTime"));
  QFont timeFont = ColloquayTheme::font(ColloquayTheme::TextStyle::caption);
  // Digits of one width, so the text does not jitter as the time runs.
  timeFont.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                        timeFont.family()});
  m_time->setFont(timeFont);
  m_time->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(m_time);
  m_rate->setObjectName(QStringLiteral("rateMenu"));
  m_rate->setAutoRaise(true);
  m_rate->setPopupMode(QToolButton::InstantPopup);
  m_rate->setToolButtonStyle(Qt::ToolButtonTextOnly);
  m_rate->setMenu(new QMenu(m_rate));
  row->addWidget(m_rate);
  m_followButton->setObjectName(QStringLiteral("followButton"));
  row->addWidget(m_followButton);
  column->addWidget(m_controls);
  // Needs the menu set on the button above, since it fills whatever the button returns as its
  // menu.
  rebuildRateMenu();

  MeetingPlayer& player = model.player();
  connect(m_play, &QToolButton::clicked, &player, &MeetingPlayer::togglePlayback);
  connect(m_slider, &QSlider::sliderPressed, this, &PlayerBar::beginScrub);
  connect(m_slider, &QSlider::valueChanged, this, &PlayerBar::scrubTo);
  connect(m_slider, &QSlider::sliderReleased, this, &PlayerBar::endScrub);
  connect(m_followButton, &QPushButton::clicked, this, [this] {
    // Set before the signal, so a receiver that asks the bar already finds it following.
    setFollow(true);
    Q_EMIT followRequested();
  });
  // The list deduces one member-pointer type, so a signal added here must have the same signature
  // as the others.
  for (auto changed : {&MeetingPlayer::isReadyChanged, &MeetingPlayer::errorTextChanged,
                       &MeetingPlayer::isPlayingChanged, &MeetingPlayer::durationMsChanged,
                       &MeetingPlayer::rateChanged})
    connect(&player, changed, this, &PlayerBar::refresh);
  connect(&player, &MeetingPlayer::positionMsChanged, this, &PlayerBar::refreshPosition);
  connect(&model, &AppModel::audioStateChanged, this, &PlayerBar::refresh);
  connect(&ColloquayTheme::instance(), &ColloquayTheme::appearanceChanged, this, &PlayerBar::refresh);
  // No signal announces the state the player already has, so the first drawing is done by hand.
  refresh();
}

PlayerBar::~PlayerBar() = default;

// An error outranks the audio state: with an error text even a meeting without audio gets the
// message face.
PlayerBar::Face PlayerBar::faceFor(const QString& playerError, MeetingAudioState state) {
  if (!playerError.isEmpty())
    return Face::message;
  switch (state) {
  case MeetingAudioState::none:
    return Face::hidden;
  case MeetingAudioState::purged:
    return Face::message;
  case MeetingAudioState::available:
    return Face::controls;
  }
  return Face::hidden;
}

void PlayerBar::setFollow(bool follow) {
  m_follow = follow;
  m_followButton->setVisible(!follow);
}

// The label holds a text even while hidden, so the face decides whether there is a message to
// report.
QString PlayerBar::messageText() const {
  return m_face == Face::message ? m_message->text() : QString();
}

QString PlayerBar::timeText() const {
  return m_time->text();
}

// Derives everything from the current player and model and keeps nothing from the signal, so the
// order in which signals arrive does not matter.
void PlayerBar::refresh() {
  const MeetingPlayer& player = m_model.player();
  m_face = faceFor(player.errorText(), m_model.audioState());
  setVisible(m_face != Face::hidden);
  m_message->setVisible(m_face == Face::message);
  m_controls->setVisible(m_face == Face::controls);
  // The player's own words: a playback that would not start says why, not that the file
  // is unreadable.
  m_message->setText(!player.errorText().isEmpty() ? player.errorText() : localized("录音已清理"));

  const bool playing = player.isPlaying();
  m_play->setIcon(Icons::icon(playing ? Icons::Symbol::pause : Icons::Symbol::play));
  m_play->setToolTip(playing ? localized("暂停") : localized("播放"));
  // Available audio already brings up the controls, but they stay disabled until the player is
  // ready.
  m_play->setEnabled(player.isReady());
  m_slider->setEnabled(player.isReady());
  // The style fills the part played in the palette's accent as a line colour.
  QPalette sliderPalette = m_slider->palette();
  sliderPalette.setColor(QPalette::Link, ColloquayTheme::current(ColloquayTheme::Color::accent));
  m_slider->setPalette(sliderPalette);
  m_rate->setText(PlaybackRate::label(player.rate()));
  refreshPosition();
  // paintEvent reads the theme colours itself, so a change of appearance needs this repaint.
  update();
}

void PlayerBar::refreshPosition() {
  const MeetingPlayer& player = m_model.player();
  const std::int64_t duration = player.durationMs();
  // setRange and setValue emit valueChanged at once; the flag makes scrubTo ignore those changes.
  m_settingSlider = true;
  // The slider counts milliseconds. A duration of 0 still gives the range 0 to 1, never an empty
  // one.
  m_slider->setRange(0, static_cast<int>(std::max<std::int64_t>(duration, 1)));
  // During a drag the handle belongs to the user, and position reports must not pull it back.
  if (!m_scrubbing)
    m_slider->setValue(static_cast<int>(player.positionMs()));
  m_settingSlider = false;
  const std::int64_t shown =
      m_scrubbing ? static_cast<std::int64_t>(std::trunc(m_scrubValue)) : player.positionMs();
  // The length reads as everywhere else, rounded to the nearest second, as the page's title
  // line has it; the place in it as a clock, whose second passes when it is full. At the end
  // the place is the length.
  const QString length = MeetingRowText::formatDuration(std::chrono::milliseconds(duration));
  // At 59600 of 59600 ms the clock would still stand at 59 seconds while the length rounds to 60,
  // so the end uses the length text on both sides.
  m_time->setText((shown >= duration ? length : clockText(shown)) + QStringLiteral(" / ") + length);
}

void PlayerBar::rebuildRateMenu() {
  QMenu* menu = m_rate->menu();
  menu->clear();
  for (const float preset : PlaybackRate::all) {
    QAction* item = menu->addAction(PlaybackRate::label(preset));
    // Only the player's rate is set here; the button's text follows through rateChanged.
    connect(item, &QAction::triggered, this, [this, preset] { m_model.player().setRate(preset); });
  }
}

void PlayerBar::beginScrub() {
  m_scrubbing = true;
  // Starting from the handle's present value makes a press and release without movement seek to
  // that same place.
  m_scrubValue = m_slider->value();
  refreshPosition();
}

void PlayerBar::scrubTo(int value) {
  // Lets through only changes made during a drag, not those written by refreshPosition.
  if (m_settingSlider || !m_scrubbing)
    return;
  m_scrubValue = value;
  refreshPosition();
}

void PlayerBar::endScrub() {
  if (!m_scrubbing)
    return;
  // Cleared before the seek, so that refreshPosition shows the player's position again instead of
  // the drag value.
  m_scrubbing = false;
  // The player shows the target at once and ignores its own reports until it got there.
  m_model.player().seek(static_cast<std::int64_t>(std::trunc(m_scrubValue)));
  refreshPosition();
}

bool PlayerBar::eventFilter(QObject* watched, QEvent* event) {
  // Returning true ends the event here, before the slider can handle it.
  if (watched == m_slider && event->type() == QEvent::Wheel)
    return true;
  return QWidget::eventFilter(watched, event);
}

void PlayerBar::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  // The fill comes first so that the border line along the top edge stays visible; child widgets
  // paint over both afterwards.
  painter.fillRect(rect(), ColloquayTheme::current(ColloquayTheme::Color::sidebarBackground));
  painter.setPen(ColloquayTheme::current(ColloquayTheme::Color::border));
  painter.drawLine(0, 0, width(), 0);
}

} // namespace tov
