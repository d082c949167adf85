#pragma once

#include <QString>
#include <QUrl>

class QWebEngineProfile;

namespace tov {

// Serves diagram page documents to the diagram pages through a URL scheme of the
// application's own (the Mermaid script is too large to hand over as a data address or with
// setHtml), from one off-the-record profile shared by every diagram page: nothing of a page
// is kept on disk. Main thread.
namespace MermaidPageServer {

// "colloquay-diagram"; pages live at "colloquay-diagram:page/<uuid>".
[[nodiscard]] QString scheme();
// Registers the scheme with the web engine; idempotent. Must run before the first web
// engine object exists; shared() calls it too.
void registerScheme();
// The shared profile, made on first use and owned by the application object.
[[nodiscard]] QWebEngineProfile* sharedProfile();
// The owner for pages that live as long as the application: it goes before the profile.
[[nodiscard]] QObject* pageOwner();
// A new address that serves `document` until it is withdrawn.
[[nodiscard]] QUrl publish(const QString& document);
void withdraw(const QUrl& address);

} // namespace MermaidPageServer

} // namespace tov
