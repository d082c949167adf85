#include "TovProviders/Http/HttpSession.h"

#include <QNetworkAccessManager>
#include <QThreadStorage>

namespace tov {

QNetworkAccessManager& HttpSession::manager() const {
  // One per thread, whatever the session: managers are cheap and share nothing but their
  // connection cache, which is per thread anyway.
  static QThreadStorage<QNetworkAccessManager*> managers;
  if (!managers.hasLocalData()) {
    auto* manager = new QNetworkAccessManager();
    // Keys must never follow a redirect to another host.
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    managers.setLocalData(manager);
  }
  return *managers.localData();
}

} // namespace tov
