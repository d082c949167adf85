/*
 * Checks how errors are reduced to a domain and a numeric code, and how that pair is written to
 * and read from JSON. One test passes domain texts straight to DiagnosticError::from, another
 * throws real exceptions so that from() sees them only as std::exception, and the last goes
 * through the JSON conversions in both directions. A small coded exception stands for failures of
 * media libraries, so no library has to fail for real.
 */
#include "TovCore/Support/DiagnosticError.h"

#include "TovCore/Support/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <system_error>

using namespace tov;
using Domain = DiagnosticError::Domain;

namespace {

// How a media component reports a failed library call.
class MediaError : public Error, public CodedError {
public:
  // The message is the same for every instance, so only the domain and the code can tell two cases
  // apart.
  MediaError(QString domain, std::int64_t code)
      : Error(QStringLiteral("无法读取音频文件")), m_domain(std::move(domain)), m_code(code) {}
  QString errorDomain() const override { return m_domain; }
  std::int64_t errorCode() const override { return m_code; }

private:
  QString m_domain;
  std::int64_t m_code;
};

} // namespace

TEST(DiagnosticError, DomainFromExactDomainText) {
  struct Case {
    const char* domainText;
    Domain expected;
  };
  // Matching is exact: a change of case or a trailing space is enough to fall to Domain::other.
  // The code -7 survives in every row, so an unrecognised domain loses its text but not its
  // number.
  const Case cases[] = {
      {"errno", Domain::posix},
      {"libsndfile", Domain::sndfile},
      {"FFmpeg", Domain::ffmpeg},
      {"network", Domain::network},
      {"TovAudioTapException", Domain::tovAudioTapException},
      {"other", Domain::other},
      {"ffmpeg", Domain::other},
      {"Network", Domain::other},
      {"TovAudioTapException ", Domain::other},
      {"QSqlError", Domain::other},
      {"", Domain::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domainText);
    EXPECT_EQ(DiagnosticError::from(QString::fromUtf8(c.domainText), -7),
              (DiagnosticError{c.expected, -7}));
  }
  // The first six rows above name each domain once. A new domain breaks this count until the table
  // gets a row for it, and Domain::other has to stay last.
  ASSERT_EQ(allCases<Domain>().size(), 6u);
  EXPECT_EQ(allCases<Domain>().back().value, Domain::other);
}

TEST(DiagnosticError, FromThrownErrors) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    DiagnosticError expected;
  };
  // Errors without a code come out as {other, 0}. A std::system_error keeps its number under any
  // category, but only the generic and system categories count as posix.
  const Case cases[] = {
      {"FFmpeg return code", std::make_exception_ptr(MediaError(QStringLiteral("FFmpeg"), -22)),
       {Domain::ffmpeg, -22}},
      {"libsndfile error number",
       std::make_exception_ptr(MediaError(QStringLiteral("libsndfile"), 3)), {Domain::sndfile, 3}},
      {"tap exception", std::make_exception_ptr(MediaError(QStringLiteral("TovAudioTapException"), 1)),
       {Domain::tovAudioTapException, 1}},
      {"unknown domain keeps its code",
       std::make_exception_ptr(MediaError(QStringLiteral("QSqlError"), 5)), {Domain::other, 5}},
      {"errno through system_error",
       std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category())),
       {Domain::posix, ENOSPC}},
      {"system category", std::make_exception_ptr(std::system_error(EACCES, std::system_category())),
       {Domain::posix, EACCES}},
      {"another category", std::make_exception_ptr(
           std::system_error(std::make_error_code(std::future_errc::broken_promise))),
       {Domain::other, static_cast<int>(std::future_errc::broken_promise)}},
      {"uncoded error", std::make_exception_ptr(Error(QStringLiteral("x"))), {Domain::other, 0}},
      {"standard error", std::make_exception_ptr(std::runtime_error("x")), {Domain::other, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rethrowing keeps the dynamic type while the handler sees only the base class, so from() has
    // to discover the code behind a std::exception reference.
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(DiagnosticError::from(e), c.expected);
    }
  }
}

TEST(DiagnosticError, JsonHasDomainTextAndCode) {
  const DiagnosticError error{Domain::ffmpeg, -50};
  EXPECT_EQ(json::recordText(json::Json(error)), R"({"code":-50,"domain":"FFmpeg"})");
  // The record form sorts its keys, which puts code first; the ordered form keeps the order in
  // which the conversion inserts them.
  EXPECT_EQ(json::orderedText(json::OrderedJson(error)), R"({"domain":"FFmpeg","code":-50})");
  EXPECT_EQ(json::parse(std::string_view(R"({"domain":"errno","code":28})")).get<DiagnosticError>(),
            (DiagnosticError{Domain::posix, 28}));
  // Reading is stricter than from(): both fields must be present, "Errno" is refused instead of
  // becoming other, and the code must be a whole number, not a string or 1.5.
  for (const char* text : {R"({"domain":"errno"})", R"({"code":1})", R"({"domain":"Errno","code":1})",
                           R"({"domain":"errno","code":"1"})", R"({"domain":"errno","code":1.5})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)json::parse(std::string_view(text)).get<DiagnosticError>(), json::JsonError);
  }
}
