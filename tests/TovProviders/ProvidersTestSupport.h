#pragma once

#include "TovCore/LLM/ProviderModel.h"
#include "support/TestHttpServer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

namespace tov {

// Test keys begin with "sk-"; a failure message shows none of them, even from a message
// that failed to mask one.
inline void PrintTo(const ProviderError& error, std::ostream* out) {
  static const QRegularExpression testKey(QStringLiteral("sk-[A-Za-z0-9-]+"));
  *out << toStored(error.category()).toStdString() << " \""
       << QString(error.message()).replace(testKey, QStringLiteral("***")).toStdString() << '"';
  if (error.retryAfter())
    *out << " retry after " << error.retryAfter()->count() << " s";
}

namespace test {

// The ProviderError `body` throws; fails the test and gives none when it throws nothing.
inline std::optional<ProviderError> providerErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProviderError& error) {
    return error;
  }
  ADD_FAILURE() << "no ProviderError was thrown";
  return std::nullopt;
}

// Whether the request sent exactly "Bearer <key>"; compared without printing the key.
inline bool carriesBearerKey(const TestHttpServer::Request& request, const QString& key) {
  return request.header("Authorization") == "Bearer " + key.toUtf8();
}

} // namespace test
} // namespace tov
