#pragma once

#include "TovCore/LLM/ProviderModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

namespace tov {

inline void PrintTo(const ProviderError& error, std::ostream* out) {
  *out << toStored(error.category()).toStdString() << " \"" << error.message().toStdString() << '"';
  if (error.retryAfter())
    *out << " retry after " << *error.retryAfter() << " s";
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

} // namespace test
} // namespace tov
