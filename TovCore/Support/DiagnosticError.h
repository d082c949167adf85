#pragma once

#include "TovCore/Support/Json.h"
#include "TovCore/Support/StoredText.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <exception>

namespace tov {

// The project's own error description: which library reported a failure and that
// library's number for it (an errno value, a libsndfile or FFmpeg return code, a network
// error code). Exceptions that wrap such a failure implement it beside tov::Error, so that
// diagnostics can keep the code after the message is gone.
class CodedError {
public:
  virtual ~CodedError() = default;
  // The stored text of a DiagnosticError::Domain, e.g. "FFmpeg".
  [[nodiscard]] virtual QString errorDomain() const = 0;
  [[nodiscard]] virtual std::int64_t errorCode() const = 0;
};

// An error reduced to its domain and code, for recording diagnostics.
struct DiagnosticError {
  enum class Domain {
    posix,                 // errno values
    sndfile,               // libsndfile error numbers
    ffmpeg,                // FFmpeg AVERROR codes
    network,               // QNetworkReply::NetworkError codes
    tovAudioTapException,  // exceptions raised while the microphone tap is installed
    other,
  };

  Domain domain = Domain::other;
  std::int64_t code = 0;

  // The domain whose stored text equals `domainText` exactly, else other.
  [[nodiscard]] static DiagnosticError from(QStringView domainText, std::int64_t code);
  // A CodedError gives its own domain and code; a std::system_error of the generic or
  // system category is an errno value; anything else is other with code 0 (or the
  // system_error's own code). Never throws.
  [[nodiscard]] static DiagnosticError from(const std::exception& error) noexcept;

  friend bool operator==(const DiagnosticError&, const DiagnosticError&) = default;
};

template <>
struct StoredCases<DiagnosticError::Domain> {
  using Domain = DiagnosticError::Domain;
  static constexpr std::array cases{StoredCase{Domain::posix, u"errno"},
                                    StoredCase{Domain::sndfile, u"libsndfile"},
                                    StoredCase{Domain::ffmpeg, u"FFmpeg"},
                                    StoredCase{Domain::network, u"network"},
                                    StoredCase{Domain::tovAudioTapException, u"TovAudioTapException"},
                                    StoredCase{Domain::other, u"other"}};
};

// JSON: {"domain": stored text, "code": integer}; both keys required.
void to_json(json::Json& j, const DiagnosticError& error);
void to_json(json::OrderedJson& j, const DiagnosticError& error);
void from_json(const json::Json& j, DiagnosticError& error);

} // namespace tov
