#pragma once

#include <QString>

namespace tov {

// One site of a service that runs separately per region, with its own accounts and keys.
struct ProviderSite {
  QString id;
  QString name;      // shown in the site picker
  QString endpoint;  // the complete chat-completions URL

  friend bool operator==(const ProviderSite&, const ProviderSite&) = default;
};

} // namespace tov
