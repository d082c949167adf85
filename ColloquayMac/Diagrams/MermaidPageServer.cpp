#include "ColloquayMac/Diagrams/MermaidPageServer.h"

#include "ColloquayMac/Diagrams/DiagramLog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QUuid>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace tov::MermaidPageServer {

namespace {

class PageHandler final : public QWebEngineUrlSchemeHandler {
public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const auto found = m_documents.constFind(job->requestUrl());
    if (found == m_documents.constEnd() ||
        job->requestMethod() != QByteArrayLiteral("GET")) {
      qCDebug(diagramLog) << "refused diagram page request" << job->requestUrl();
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* body = new QBuffer(job);
    body->setData(*found);
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
  }

  QHash<QUrl, QByteArray> m_documents;
};

struct Server {
  QObject* pages = nullptr;
  QWebEngineProfile* profile = nullptr;
  PageHandler* handler = nullptr;
};

Server& server() {
  static Server instance;
  return instance;
}

} // namespace

QString scheme() { return QStringLiteral("colloquay-diagram"); }

void registerScheme() {
  if (QWebEngineUrlScheme::schemeByName(scheme().toLatin1()).name() == scheme().toLatin1())
    return;
  QWebEngineUrlScheme pages(scheme().toLatin1());
  pages.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Secure, so the pages count as a secure context; not local, so they reach no file.
  pages.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(pages);
}

QWebEngineProfile* sharedProfile() {
  Server& shared = server();
  if (!shared.profile) {
    registerScheme();
    // Made before the profile, so that the application, which deletes its children in the
    // order they came, deletes the pages this holds before their profile.
    shared.pages = new QObject(QCoreApplication::instance());
    // No storage name: off the record, so cookies, caches and storage stay in memory.
    shared.profile = new QWebEngineProfile(QCoreApplication::instance());
    shared.profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    shared.profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    shared.handler = new PageHandler(shared.profile);
    shared.profile->installUrlSchemeHandler(scheme().toLatin1(), shared.handler);
    QObject::connect(shared.profile, &QObject::destroyed, [] { server() = Server{}; });
    // The web engine lets go of every profile from a routine of the application object's
    // destructor, before that deletes its children: the pages and their profile go first
    // (routines run newest first, and the engine's came with the profile).
    qAddPostRoutine([] {
      delete server().pages;
      delete server().profile;
    });
  }
  return shared.profile;
}

QObject* pageOwner() {
  (void)sharedProfile();
  return server().pages;
}

QUrl publish(const QString& document) {
  (void)sharedProfile();
  QUrl address(scheme() + QStringLiteral(":page/") +
               QUuid::createUuid().toString(QUuid::WithoutBraces));
  server().handler->m_documents.insert(address, document.toUtf8());
  return address;
}

void withdraw(const QUrl& address) {
  if (server().handler)
    server().handler->m_documents.remove(address);
}

} // namespace tov::MermaidPageServer
