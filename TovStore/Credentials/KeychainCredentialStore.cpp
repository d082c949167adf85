#include "TovStore/Credentials/KeychainCredentialStore.h"

#include "TovCore/Support/Localized.h"
#include "TovStore/Sql/StoreLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStringDecoder>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <functional>
#include <future>

namespace tov {

namespace {

// What a finished keyring job reported.
struct JobOutcome {
  QKeychain::Error error = QKeychain::NoError;
  QString errorText;
  QByteArray data;  // read jobs only
};

// The one thread every keyring job of the process runs on. The keyring library queues its
// jobs through a process-wide scheduler that is bound to the thread it was first used on
// and is not thread-safe, and its D-Bus replies arrive through that thread's event loop;
// so the thread lives as long as the process and is never replaced.
class KeyringThread {
public:
  static KeyringThread& instance() {
    static KeyringThread thread;
    return thread;
  }

  ~KeyringThread() {
    m_thread.quit();
    m_thread.wait();
  }

  // Builds the job on the keyring thread, starts it and blocks until it has finished.
  JobOutcome run(const std::function<QKeychain::Job*()>& makeJob) {
    Q_ASSERT_X(QThread::currentThread() != &m_thread, "KeychainCredentialStore",
               "a keyring call made on the keyring thread would wait for itself");
    std::promise<JobOutcome> finished;
    auto outcome = finished.get_future();
    QMetaObject::invokeMethod(
        m_context,
        [&makeJob, &finished] {
          QKeychain::Job* job = makeJob();
          job->setAutoDelete(true);
          job->setInsecureFallback(false);
          QObject::connect(job, &QKeychain::Job::finished, job, [&finished](QKeychain::Job* done) {
            JobOutcome result{done->error(), done->errorString(), {}};
            if (const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
              result.data = read->binaryData();
            finished.set_value(std::move(result));
          });
          job->start();
        },
        Qt::QueuedConnection);
    // The caller waits here, not in an event loop of its own: nothing else runs on its
    // thread meanwhile. `makeJob` and `finished` outlive the job's use of them.
    return outcome.get();
  }

private:
  KeyringThread() : m_context(new QObject) {
    m_thread.setObjectName(QStringLiteral("colloquay-keyring"));
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
  }

  QThread m_thread;
  QObject* m_context;  // lives on m_thread; keyring jobs are built in its thread
};

// Asked after a job failed: whether anything answers as the Secret Service on the session
// bus. The keyring library reports a missing bus or service only as an unspecific error.
bool secretServiceIsReachable() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr)
    return false;
  const QDBusReply<bool> registered =
      bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
  return registered.isValid() && registered.value();
}

[[noreturn]] void throwFailure(const char* operation, const QString& account,
                               const JobOutcome& outcome) {
  const auto status = static_cast<std::int32_t>(outcome.error);
  if (outcome.error == QKeychain::NoBackendAvailable || !secretServiceIsReachable()) {
    qCWarning(storeLog, "keyring %s of %s: no Secret Service is running (%s)", operation,
              qPrintable(account), qPrintable(outcome.errorText));
    throw CredentialStoreError(
        status, localized("系统钥匙串不可用：没有正在运行的 Secret Service（例如 gnome-keyring）"),
        CredentialStoreError::Reach::unavailable);
  }
  qCWarning(storeLog, "keyring %s of %s failed with status %d: %s", operation, qPrintable(account),
            status, qPrintable(outcome.errorText));
  throw CredentialStoreError(status, localized("系统钥匙串操作失败：") + outcome.errorText);
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError())
    return std::nullopt;
  return text;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {
}

std::optional<QString> KeychainCredentialStore::read(const QString& scope, const QString& key) {
  const QString name = account(scope, key);
  const JobOutcome outcome = KeyringThread::instance().run([&] {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(name);
    return job;
  });
  switch (outcome.error) {
  case QKeychain::NoError:
    return strictUtf8(outcome.data);
  case QKeychain::EntryNotFound:
    return std::nullopt;
  case QKeychain::CouldNotDeleteEntry:
  case QKeychain::AccessDeniedByUser:
  case QKeychain::AccessDenied:
  case QKeychain::NoBackendAvailable:
  case QKeychain::NotImplemented:
  case QKeychain::OtherError:
    break;
  }
  throwFailure("read", name, outcome);
}

void KeychainCredentialStore::write(const std::optional<QString>& value, const QString& scope,
                                    const QString& key) {
  if (!value || value->isEmpty()) {
    remove(scope, {key});
    return;
  }
  // One store call that replaces the item, rather than a delete followed by an add: between
  // those a reader would find no secret, and a failed add would lose the old one.
  const QString name = account(scope, key);
  const JobOutcome outcome = KeyringThread::instance().run([&] {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(name);
    job->setTextData(*value);
    return job;
  });
  if (outcome.error != QKeychain::NoError)
    throwFailure("write", name, outcome);
}

void KeychainCredentialStore::remove(const QString& scope, const QStringList& keys) {
  for (const QString& key : keys) {
    const QString name = account(scope, key);
    const JobOutcome outcome = KeyringThread::instance().run([&] {
      auto* job = new QKeychain::DeletePasswordJob(m_service);
      job->setKey(name);
      return job;
    });
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
      throwFailure("delete", name, outcome);
  }
}

} // namespace tov
