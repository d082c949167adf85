/*
 * Runs one set of typed tests against both the in-memory and the keyring credential store, then
 * checks the keyring store from outside. The contract tests reach a store only through the
 * CredentialStore interface, and register each secret with use() before writing it so that
 * TearDown can remove it. The keyring tests compare what the store writes and reads with what the
 * secret-tool program sees under the same service and account. The last pair covers a session
 * without a Secret Service: one test prepares an environment and runs the other, disabled one in a
 * child process.
 */
#include "TovStore/Credentials/InMemoryCredentialStore.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace tov {
namespace {

using test::Service;

// Passed to the store as its service and to secret-tool as the "server" attribute; the two must
// agree, or the command-line lookups would miss the store's items.
const QString providersService = QStringLiteral("local.colloquay.Colloquay.providers");

// A fresh UUID on each call, so items left in the keyring by an interrupted run can't be mistaken
// for this test's own.
QString newScope() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Every store passes the same contract. The keyring store runs against the Secret Service
// the test script starts; each test works in a scope of its own and clears it after.
template <class Store>
class CredentialStoreContract : public ::testing::Test {
protected:
  void SetUp() override {
    if constexpr (std::is_same_v<Store, KeychainCredentialStore>) {
      REQUIRE_SERVICE(Service::secretService);
      m_store = std::make_unique<KeychainCredentialStore>(providersService);
    } else {
      m_store = std::make_unique<InMemoryCredentialStore>();
    }
  }

  // GoogleTest calls this even when SetUp ended early, and then there may be no store to clear.
  void TearDown() override {
    if (!m_store)
      return;
    // Secrets the test already removed are removed again here, which relies on remove() accepting
    // missing keys.
    for (const auto& [scope, key] : m_used)
      m_store->remove(scope, {key});
  }

  CredentialStore& store() { return *m_store; }
  // Records the secret's name so that TearDown clears it.
  std::pair<QString, QString> use(QString scope, QString key) {
    // The record takes copies first; only then may the strings be moved into the result.
    m_used.emplace_back(scope, key);
    return {std::move(scope), std::move(key)};
  }

  const QString m_scope = newScope();

private:
  std::unique_ptr<CredentialStore> m_store;
  std::vector<std::pair<QString, QString>> m_used;
};

using Stores = ::testing::Types<InMemoryCredentialStore, KeychainCredentialStore>;
// Gives the typed suites readable names, such as CredentialStoreContract/Keychain, in place of a
// bare index.
class StoreNames {
public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, KeychainCredentialStore> ? "Keychain" : "InMemory";
  }
};
TYPED_TEST_SUITE(CredentialStoreContract, Stores, StoreNames);

TYPED_TEST(CredentialStoreContract, ReadsNothingWhereNothingWasWritten) {
  EXPECT_EQ(this->store().read(this->m_scope, QStringLiteral("apiKey")), std::nullopt);
}

TYPED_TEST(CredentialStoreContract, WritesReplaceAndReadBack) {
  const auto [scope, key] = this->use(this->m_scope, QStringLiteral("apiKey"));
  this->store().write(QStringLiteral("sk-first"), scope, key);
  EXPECT_EQ(this->store().read(scope, key), QStringLiteral("sk-first"));

  // Mixes a slash, a space, Chinese characters and an emoji that needs a surrogate pair in UTF-16,
  // so a lossy text conversion would show up.
  const QString second = QStringLiteral("sk-第二/密钥 🔑");
  this->store().write(second, scope, key);
  EXPECT_EQ(this->store().read(scope, key), second);
}

TYPED_TEST(CredentialStoreContract, AbsentOrEmptyValueRemovesTheSecret) {
  struct Case {
    const char* name;
    std::optional<QString> value;
  };
  const Case cases[] = {
      {"absent", std::nullopt}, {"empty", QString()}, {"empty literal", QStringLiteral("")}};
  const auto [scope, key] = this->use(this->m_scope, QStringLiteral("token"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a stored secret; otherwise the later nullopt would prove nothing about
    // the removal.
    this->store().write(QStringLiteral("secret"), scope, key);
    ASSERT_EQ(this->store().read(scope, key), QStringLiteral("secret"));
    this->store().write(c.value, scope, key);
    EXPECT_EQ(this->store().read(scope, key), std::nullopt);
    // Removing what is already gone is no error.
    this->store().write(c.value, scope, key);
  }
}

TYPED_TEST(CredentialStoreContract, SecretsAreSeparatePerScopeAndKey) {
  const QString otherScope = newScope();
  // a shares its scope with b and its key with c, so removing a would take one of them too if
  // either half of the name were ignored.
  const auto a = this->use(this->m_scope, QStringLiteral("apiKey"));
  const auto b = this->use(this->m_scope, QStringLiteral("token"));
  const auto c = this->use(otherScope, QStringLiteral("apiKey"));
  this->store().write(QStringLiteral("a"), a.first, a.second);
  this->store().write(QStringLiteral("b"), b.first, b.second);
  this->store().write(QStringLiteral("c"), c.first, c.second);

  this->store().remove(this->m_scope, {QStringLiteral("apiKey")});

  EXPECT_EQ(this->store().read(a.first, a.second), std::nullopt);
  EXPECT_EQ(this->store().read(b.first, b.second), QStringLiteral("b"));
  EXPECT_EQ(this->store().read(c.first, c.second), QStringLiteral("c"));
}

TYPED_TEST(CredentialStoreContract, RemoveTakesEveryKeyAndToleratesMissingOnes) {
  const auto a = this->use(this->m_scope, QStringLiteral("apiKey"));
  const auto b = this->use(this->m_scope, QStringLiteral("token"));
  this->store().write(QStringLiteral("a"), a.first, a.second);
  this->store().write(QStringLiteral("b"), b.first, b.second);

  // An empty key list removes nothing; it does not stand for the whole scope.
  this->store().remove(this->m_scope, {});
  EXPECT_EQ(this->store().read(a.first, a.second), QStringLiteral("a"));

  // The missing key comes first, so a removal that gave up there would leave the two stored ones
  // behind.
  this->store().remove(this->m_scope, {QStringLiteral("neverStored"), QStringLiteral("apiKey"),
                                       QStringLiteral("token")});
  EXPECT_EQ(this->store().read(a.first, a.second), std::nullopt);
  EXPECT_EQ(this->store().read(b.first, b.second), std::nullopt);
}

// The account text joins scope and key with "." and no escaping.
TYPED_TEST(CredentialStoreContract, ScopeAndKeyJoinWithoutEscaping) {
  // Scope "S.b" with key "c" and scope "S" with key "b.c" both give the account "S.b.c", so the
  // second pair reads what the first wrote.
  const auto [scope, key] = this->use(this->m_scope + QStringLiteral(".b"), QStringLiteral("c"));
  this->store().write(QStringLiteral("joined"), scope, key);
  EXPECT_EQ(this->store().read(this->m_scope, QStringLiteral("b.c")), QStringLiteral("joined"));
}

// A reader racing with writes of the same secret always finds one of the written values,
// never a gap between a removal and an add.
TYPED_TEST(CredentialStoreContract, ReadersNeverSeeAReplacedSecretMissing) {
  const auto [scope, key] = this->use(this->m_scope, QStringLiteral("apiKey"));
  // Stored before the writer starts, so any miss in the loop below comes from a replacement.
  this->store().write(QStringLiteral("one"), scope, key);

  std::atomic<bool> writing{true};
  std::thread writer([&, scope = scope, key = key] {
    // Even rounds write "two" and odd ones "one", so each of the 60 writes changes the stored
    // value.
    for (int i = 0; i < 60; ++i)
      this->store().write(i % 2 ? QStringLiteral("one") : QStringLiteral("two"), scope, key);
    writing = false;
  });
  int reads = 0;
  int misses = 0;
  // Reads for as long as the writer runs, and at least 20 times should it finish early. Misses are
  // only counted here, because leaving the test before join() would destroy a running thread and
  // terminate the program.
  while (writing || reads < 20) {
    const auto value = this->store().read(scope, key);
    ++reads;
    if (value != QStringLiteral("one") && value != QStringLiteral("two"))
      ++misses;
  }
  writer.join();
  EXPECT_EQ(misses, 0) << "of " << reads << " reads";
}

TYPED_TEST(CredentialStoreContract, ServesCallersOnManyThreadsAtOnce) {
  constexpr int threadCount = 6;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < threadCount; ++t) {
    // use() runs on the main thread because m_used has no lock. Each thread gets a key of its own,
    // and t is captured by value since the loop goes on changing it.
    const auto [scope, key] = this->use(this->m_scope, QStringLiteral("key%1").arg(t));
    threads.emplace_back([&, scope = scope, key = key, t] {
      for (int round = 0; round < 5; ++round) {
        // The value differs per thread and round, so a stale read or another thread's secret
        // counts as wrong.
        const QString value = QStringLiteral("value-%1-%2").arg(t).arg(round);
        this->store().write(value, scope, key);
        if (this->store().read(scope, key) != value)
          ++wrong;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// What the keyring itself holds, read with the Secret Service's own command-line client.
class KeychainItems : public ::testing::Test {
protected:
  void SetUp() override { REQUIRE_SERVICE(Service::secretService); }

  // Returns nullopt when the program can't start, exceeds ten seconds or exits with an error, as
  // well as when no item is found.
  static std::optional<QByteArray> lookup(const QString& account) {
    QProcess process;
    process.start(QStringLiteral("secret-tool"),
                  {QStringLiteral("lookup"), QStringLiteral("server"), providersService,
                   QStringLiteral("user"), account});
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
      return std::nullopt;
    return process.readAllStandardOutput();
  }

  // Puts bytes into the keyring without going through the store, which takes only text. It returns
  // void because GoogleTest's ASSERT macros need that.
  static void storeRaw(const QString& account, const QByteArray& bytes) {
    QProcess process;
    process.start(QStringLiteral("secret-tool"),
                  {QStringLiteral("store"), QStringLiteral("--label=raw"), QStringLiteral("server"),
                   providersService, QStringLiteral("user"), account, QStringLiteral("type"),
                   QStringLiteral("plaintext")});
    process.write(bytes);
    // secret-tool reads the secret from standard input up to its end, so the channel must be
    // closed before waiting.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  }

  KeychainCredentialStore m_store{providersService};
  const QString m_scope = newScope();
};

TEST_F(KeychainItems, SecretLivesUnderServiceAndAccountUntilRemoved) {
  const QString account = m_scope + QStringLiteral(".apiKey");
  m_store.write(QStringLiteral("sk-one"), m_scope, QStringLiteral("apiKey"));
  EXPECT_EQ(lookup(account), QByteArray("sk-one"));

  m_store.write(QStringLiteral("sk-two"), m_scope, QStringLiteral("apiKey"));
  EXPECT_EQ(lookup(account), QByteArray("sk-two"));

  m_store.remove(m_scope, {QStringLiteral("apiKey")});
  EXPECT_EQ(lookup(account), std::nullopt);
  EXPECT_EQ(m_store.read(m_scope, QStringLiteral("apiKey")), std::nullopt);
}

TEST_F(KeychainItems, ItemThatIsNotUtf8ReadsAsNothing) {
  const QString account = m_scope + QStringLiteral(".apiKey");
  // 0xff and 0xfe never occur in UTF-8, and 0x80 can't start a character.
  storeRaw(account, QByteArray("\xff\xfe\x80", 3));
  // A failed ASSERT inside storeRaw() leaves only that helper, so the item's presence is checked
  // here before its unreadability is.
  ASSERT_TRUE(lookup(account).has_value());

  // Undecodable bytes read as no secret rather than as an error, yet remove() must still delete
  // the item.
  EXPECT_EQ(m_store.read(m_scope, QStringLiteral("apiKey")), std::nullopt);
  m_store.remove(m_scope, {QStringLiteral("apiKey")});
  EXPECT_EQ(lookup(account), std::nullopt);
}

// Run on its own, in a child process whose session bus leads nowhere (see below).
TEST(KeychainWithoutSecretService, DISABLED_EveryCallSaysThatNoSecretServiceRuns) {
  // Constructed outside the expectations below: creating the store must not throw even without a
  // service, only its calls do.
  KeychainCredentialStore store(providersService);
  // Passes only if the call throws a CredentialStoreError that mentions the Secret Service and
  // reports the store as unavailable; returning normally is a failure.
  const auto expectNoService = [](const auto& call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const CredentialStoreError& error) {
      EXPECT_TRUE(error.description().contains(QStringLiteral("Secret Service")))
          << error.description().toStdString();
      EXPECT_TRUE(error.isStoreUnavailable());
    }
  };
  expectNoService([&] { (void)store.read(QStringLiteral("S"), QStringLiteral("k")); });
  expectNoService(
      [&] { store.write(QStringLiteral("v"), QStringLiteral("S"), QStringLiteral("k")); });
  expectNoService([&] { store.remove(QStringLiteral("S"), {QStringLiteral("k")}); });
}

TEST(KeychainWithoutSecretService, FailsClearlyInsteadOfFallingBackToAFile) {
  QTemporaryDir home;
  auto environment = QProcessEnvironment::systemEnvironment();
  // Points the bus at a socket path inside the empty temporary folder, where nothing listens.
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));
  // With these redirected, a fallback file in the config or data folder would create "config" or
  // "data" under the temporary home, which the final check would find.
  environment.insert(QStringLiteral("HOME"), home.path());
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
  test::expectChildTestPasses(QStringLiteral("KeychainWithoutSecretService.DISABLED_*"), environment);
  // Nothing was written in plain text instead.
  EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
} // namespace tov
