#pragma once

// Inside TovAudio only: the pieces of the CAF container that the AAC writer and reader
// share. All numbers in CAF are big-endian.

#include <QByteArray>

#include <cstdint>

namespace tov::caf {

inline constexpr std::uint32_t fourCC(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr std::uint32_t fileType = fourCC("caff");
inline constexpr std::uint32_t descChunk = fourCC("desc");
inline constexpr std::uint32_t cookieChunk = fourCC("kuki");
inline constexpr std::uint32_t packetTableChunk = fourCC("pakt");
inline constexpr std::uint32_t freeChunk = fourCC("free");
inline constexpr std::uint32_t dataChunk = fourCC("data");
inline constexpr std::uint32_t aacFormat = fourCC("aac ");
inline constexpr std::uint32_t linearPcmFormat = fourCC("lpcm");
inline constexpr std::int64_t chunkHeaderBytes = 12;
inline constexpr std::int64_t fileHeaderBytes = 8;
// Frames per AAC packet.
inline constexpr int aacFramesPerPacket = 1024;

inline void putU16(QByteArray& out, std::uint16_t v) {
  out.append(static_cast<char>(v >> 8));
  out.append(static_cast<char>(v));
}
inline void putU32(QByteArray& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.append(static_cast<char>(v >> shift));
}
inline void putU64(QByteArray& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8)
    out.append(static_cast<char>(v >> shift));
}
inline void putChunkHeader(QByteArray& out, std::uint32_t type, std::int64_t size) {
  putU32(out, type);
  putU64(out, static_cast<std::uint64_t>(size));
}
// A packet-table entry: 7 bits a byte, most significant first, high bit set on all but the
// last byte.
inline void putVariableLength(QByteArray& out, std::uint64_t v) {
  char bytes[10];
  int n = 0;
  do {
    bytes[n++] = static_cast<char>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1)
    out.append(static_cast<char>(bytes[--n] | 0x80));
  out.append(bytes[0]);
}

} // namespace tov::caf
