/*
 * Draws a track's sound level as a bar with a decibel text, at a limited rate. An incoming level
 * is only stored as the newest; a refresh, run at once or by a timer, makes it the shown one and
 * updates the text, the spoken description and the bar together. The bar holds no level itself:
 * when painting, it asks the meter for its fill and colour, so it agrees with the text. The static
 * functions turn decibels into those values.
 */
#include "ColloquayMac/Shell/LevelMeterView.h"

#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "TovCore/Meeting/MeetingTypes.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace tov {
namespace {

// The track capsule with the level capsule over it.
class LevelBar : public QWidget {
public:
  explicit LevelBar(const LevelMeterView& meter, QWidget* parent)
      : QWidget(parent), m_meter(meter) {
    setObjectName(QStringLiteral("bar"));
    setFixedHeight(LevelMeterView::barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2;
    painter.setBrush(ColloquayTheme::current(ColloquayTheme::SystemColor::quaternaryFill));
    painter.drawRoundedRect(track, radius, radius);
    // At -30 dB the fraction is 0.5, so a track 200 wide is filled to 100. At -60 dB and below
    // nothing is drawn over the track.
    const qreal width = track.width() * m_meter.fillFraction();
    if (width <= 0)
      return;
    painter.setBrush(m_meter.levelColor());
    painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(width, track.height())), radius,
                            radius);
  }

private:
  // The meter is the bar's parent. Its constructor passes itself while still being built, so the
  // bar only keeps the reference there and first reads it when painting.
  const LevelMeterView& m_meter;
};

} // namespace

LevelMeterView::LevelMeterView(const QString& label, QWidget* parent)
    : QWidget(parent), m_label(label), m_name(plainLabel(label, this)),
      m_bar(new LevelBar(*this, this)), m_readout(new QLabel(this)) {
  m_name->setObjectName(QStringLiteral("name"));
  int nameWidth = std::max(nameColumnMinimumWidth, m_name->fontMetrics().horizontalAdvance(label));
  for (const Track track : {Track::mic, Track::system})
    nameWidth = std::max(nameWidth, m_name->fontMetrics().horizontalAdvance(tov::label(track)));
  m_name->setFixedWidth(nameWidth);

  m_readout->setObjectName(QStringLiteral("readout"));
  m_readout->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::caption));
  m_readout->setForegroundRole(QPalette::PlaceholderText);
  m_readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_readout->setFixedWidth(readoutWidth);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(m_name);
  row->addWidget(m_bar, 1, Qt::AlignVCenter);
  row->addWidget(m_readout);

  setAccessibleName(localized("%@电平", label));
  m_refreshTimer.setSingleShot(true);
  connect(&m_refreshTimer, &QTimer::timeout, this, &LevelMeterView::refresh);
  // Besides filling in the readout, this first call starts m_sinceRefresh, which setLevel reads
  // and which must be running by then.
  refresh();
}

LevelMeterView::~LevelMeterView() = default;

void LevelMeterView::setLevel(const AudioLevel& level) {
  m_newest = level;
  // The pending refresh will pick up m_newest, so levels arriving meanwhile just replace one
  // another.
  if (m_refreshTimer.isActive())
    return;
  // A level 10 ms after the last refresh waits the remaining 23 ms; one after 33 ms or more is
  // shown at once.
  const auto waited = std::chrono::milliseconds(m_sinceRefresh.elapsed());
  if (waited >= refreshInterval)
    refresh();
  else
    m_refreshTimer.start(refreshInterval - waited);
}

void LevelMeterView::refresh() {
  m_sinceRefresh.start();
  m_shown = m_newest;
  const float decibels = m_shown.peakDecibels();
  m_readout->setText(readoutText(decibels));
  setAccessibleDescription(spokenValue(decibels));
  m_bar->update();
}

QColor LevelMeterView::levelColor() const {
  return ColloquayTheme::current(isLoud(m_shown.peakDecibels())
                                     ? ColloquayTheme::SystemColor::red
                                     : ColloquayTheme::SystemColor::accent);
}

QString LevelMeterView::readoutText() const {
  return m_readout->text();
}

double LevelMeterView::fillFraction(float decibels) {
  // A NaN would pass through the clamp unchanged and reach the bar's width.
  if (!std::isfinite(decibels))
    return 0;
  return std::clamp((static_cast<double>(decibels) + 60.0) / 60.0, 0.0, 1.0);
}

bool LevelMeterView::isLoud(float decibels) {
  // Exactly -6 dB gives 54 / 60 = 0.9 and is not loud yet; -5 dB gives about 0.917 and is.
  return std::isfinite(decibels) && (static_cast<double>(decibels) + 60.0) / 60.0 > 0.9;
}

QString LevelMeterView::readoutText(float decibels) {
  if (!std::isfinite(decibels))
    return localized("静音");
  return QString::asprintf("%.0f dB", static_cast<double>(decibels));
}

QString LevelMeterView::spokenValue(float decibels) {
  if (!std::isfinite(decibels))
    return localized("静音");
  // Truncating differs from the readout's rounding: -12.7 is spoken as -12 but shown as -13 dB.
  return localized("%lld 分贝", static_cast<long long>(std::trunc(decibels)));
}

} // namespace tov
