#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace tov::test {

// A 16 kHz mono 16-bit WAV file around raw little-endian samples.
inline QByteArray speechWav(const QByteArray& samples) {
  const auto u32 = [](std::uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [](std::uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
  QByteArray wav = "RIFF" + u32(36 + samples.size()) + "WAVE";
  wav += "fmt " + u32(16) + u16(1) + u16(1) + u32(16000) + u32(32000) + u16(2) + u16(16);
  wav += "data" + u32(samples.size()) + samples;
  return wav;
}

// Recorded speech from Debian's pocketsphinx-testdata: "go forward ten meters".
inline QString goForwardRawPath() {
  return QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");
}

inline QByteArray goForwardWav() {
  QFile raw(goForwardRawPath());
  return raw.open(QIODevice::ReadOnly) ? speechWav(raw.readAll()) : QByteArray();
}

} // namespace tov::test
