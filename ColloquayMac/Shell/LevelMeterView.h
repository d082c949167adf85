#pragma once

#include "TovAudio/AudioLevel.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace tov {

// A one-line meter of one track: its name, a bar from -60 dB (empty) to 0 dB (full) and a
// decibel readout. Only the peak counts. Callers pass every new level; the meter shows the
// newest and repaints at most every refreshInterval, however often levels arrive. The name
// column is as wide as the widest track name (or the label, when wider), so meters stacked
// for the microphone and the computer's audio start their bars at the same x. Main thread.
class LevelMeterView : public QWidget {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds refreshInterval{33};
  static constexpr int nameColumnMinimumWidth = 64;
  static constexpr int readoutWidth = 56;
  static constexpr int barHeight = 8;

  LevelMeterView(const QString& label, QWidget* parent = nullptr);
  ~LevelMeterView() override;

  void setLevel(const AudioLevel& level);
  [[nodiscard]] const QString& label() const { return m_label; }
  // What is shown now (the newest level may still wait for the next refresh).
  [[nodiscard]] const AudioLevel& shownLevel() const { return m_shown; }
  [[nodiscard]] double fillFraction() const { return fillFraction(m_shown.peakDecibels()); }
  [[nodiscard]] QColor levelColor() const;
  [[nodiscard]] QString readoutText() const;

  // 0 for a decibel value that is not finite, else (dB + 60) / 60 within 0...1.
  [[nodiscard]] static double fillFraction(float decibels);
  // Louder than -6 dB (the unclamped fraction above 0.9), full scale and beyond included.
  [[nodiscard]] static bool isLoud(float decibels);
  // "%.0f dB", or "静音" when the value is not finite.
  [[nodiscard]] static QString readoutText(float decibels);
  // The spoken value: "%lld 分贝" truncated toward zero, or "静音".
  [[nodiscard]] static QString spokenValue(float decibels);

private:
  void refresh();

  QString m_label;
  AudioLevel m_shown = AudioLevel::zero;
  AudioLevel m_newest = AudioLevel::zero;
  QLabel* m_name;
  QWidget* m_bar;
  QLabel* m_readout;
  QTimer m_refreshTimer;
  QElapsedTimer m_sinceRefresh;
};

} // namespace tov
