/*
 * Exercises saving, editing, loading and deleting provider configurations against a real SQLite
 * file and the Secret Service keyring. Public fields are expected in the providerConfig row and
 * secrets in the keyring, with the configuration's id as the scope, so many tests look at both
 * sides after one call. The fixture clears the keyring afterwards from the ids of the rows plus
 * m_extraScopes, so a test that leaves secrets without a row has to list that scope there.
 * Failures are provoked by a wrapper that refuses chosen keyring calls or by SQL triggers that
 * abort row writes. Times are passed in, which makes exact comparison of rows possible.
 */
#include "StoreTestSupport.h"

#include "TovStore/Sql/DatabaseError.h"
#include "TovStore/Credentials/KeychainCredentialStore.h"
#include "TovStore/Records/ProviderConfigRecord.h"
#include "TovStore/Records/RecordError.h"
#include "TovStore/Errors/ProviderConfigStoreError.h"

#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QUuid>

using namespace tov;
using namespace tov::test;

namespace {

// The name is the same in every run, so entries are kept apart by scope and key alone. A second
// store object built with it reaches the same entries.
const QString configService = QStringLiteral("local.colloquay.Colloquay.providers");

ProviderDescriptor chatDescriptor() {
  return {.id = "openai-compatible",
          .kind = ProviderKind::llm,
          .displayName = "兼容接口",
          .fields = {ConfigField{.key = "endpoint", .kind = ConfigFieldKind::url},
                     ConfigField{.key = "apiKey", .kind = ConfigFieldKind::secret},
                     ConfigField{.key = "model", .kind = ConfigFieldKind::text}}};
}

// Has two secrets, so that one write can succeed while the other is refused, and an edit can keep
// one and drop the other. Its kind differs from the chat descriptor's, which lets defaults be
// checked per kind.
ProviderDescriptor speechDescriptor() {
  return {.id = "cloud-asr",
          .kind = ProviderKind::asr,
          .displayName = "云端转写",
          .fields = {ConfigField{.key = "endpoint", .kind = ConfigFieldKind::url},
                     ConfigField{.key = "token", .kind = ConfigFieldKind::secret},
                     ConfigField{.key = "accountSecret", .kind = ConfigFieldKind::secret}}};
}

// A new random text on each call, "sk-" and 32 hexadecimal digits, so finding it in a file can
// only mean that this test's key was written there.
QString freshSecret() {
  return "sk-" + QUuid::createUuid().toString(QUuid::Id128);
}

// Seconds after the fixed fixture instant: configAt(0) is that instant, and a higher number is a
// later time.
QDateTime configAt(int seconds) {
  return fixtureInstant().addSecs(seconds);
}

// Passes every call on to the real store, except those it is told to refuse, which throw as
// a refusing keyring would. Records the scope of every write.
class RefusingCredentialStore final : public CredentialStore {
public:
  explicit RefusingCredentialStore(CredentialStore& inner) : m_inner(inner) {}

  std::optional<QString> refusedWriteKey;
  bool refusesReads = false;
  bool refusesRemoves = false;
  QStringList writtenScopes;

  std::optional<QString> read(const QString& scope, const QString& key) override {
    if (refusesReads)
      throw CredentialStoreError(9, "refused read");
    return m_inner.read(scope, key);
  }
  void write(const std::optional<QString>& value, const QString& scope,
             const QString& key) override {
    // Recorded before the refusal is decided, so a refused write leaves its scope here too. This
    // is how a test learns the id chosen for a configuration whose save threw and returned
    // nothing.
    writtenScopes << scope;
    // An empty optional equals no string, so by default no write is refused. The scope plays no
    // part in the match.
    if (key == refusedWriteKey)
      throw CredentialStoreError(9, "refused write");
    m_inner.write(value, scope, key);
  }
  void remove(const QString& scope, const QStringList& keys) override {
    if (refusesRemoves)
      throw CredentialStoreError(9, "refused removal");
    m_inner.remove(scope, keys);
  }

private:
  // Borrowed: the wrapped store has to outlive this one.
  CredentialStore& m_inner;
};

class ProviderConfigStore : public StoreTest {
protected:
  void SetUp() override {
    // Comes before the keyring is made, so a set-up that ends here leaves m_keyring null, the
    // state TearDown looks for.
    REQUIRE_SERVICE(Service::secretService);
    m_keyring = std::make_unique<KeychainCredentialStore>(configService);
  }

  void TearDown() override {
    // GoogleTest calls TearDown even after a set-up that skipped or failed.
    if (!m_keyring)
      return;
    // The query has no deletedAt condition on purpose: a deleted row may still have secrets, as
    // when their removal was refused or they were written again by hand.
    QStringList scopes = m_database->read(
        [](Transaction& tx) { return rowTexts(tx, "SELECT id FROM providerConfig"); });
    scopes << m_extraScopes;
    // These are the secret keys of both descriptors together. A secret field added to either
    // descriptor has to be added here, or its entries outlive the test.
    for (const QString& scope : scopes)
      m_keyring->remove(scope, {"apiKey", "token", "accountSecret"});
  }

  // Passes no preset and always the same display name, so an edit made through this helper also
  // resets those two. A null credentials pointer means the real keyring.
  ProviderConfigRecord save(const std::optional<QString>& id, const ProviderDescriptor& descriptor,
                            const QMap<QString, QString>& values, bool makeDefault,
                            const QDateTime& now, CredentialStore* credentials = nullptr) {
    return m_database->saveProviderConfig(id, descriptor, std::nullopt, "配置", values,
                                          makeDefault, credentials ? *credentials : *m_keyring, now);
  }

  // Every row as "id|isDefault|updatedAt|deletedAt".
  QStringList flags() {
    // Deleted rows are included, and the id settles equal creation times, so two results can be
    // compared as a whole. A difference shows a moved default, a changed time or an added row, but
    // not changed fields.
    return m_database->read([](Transaction& tx) {
      return rowTexts(tx, "SELECT id, isDefault, updatedAt, deletedAt FROM providerConfig "
                          "ORDER BY createdAt, id");
    });
  }

  // Finds the row by id even when it is deleted, which the deletion tests need in order to read
  // deletedAt.
  std::optional<ProviderConfigRecord> stored(const QString& id) {
    return m_database->read([&](Transaction& tx) { return fetchRecord<ProviderConfigRecord>(tx, id); });
  }


  std::unique_ptr<KeychainCredentialStore> m_keyring;
  QStringList m_extraScopes;  // scopes with secrets but no row, cleared at the end
};

} // namespace

// The API key reaches the Secret Service and never the database: not the main file, not
// its write-ahead log.
TEST_F(ProviderConfigStore, KeepsTheKeyInTheSecretServiceAndOutOfTheDatabaseFile) {
  const QString key = freshSecret();
  const ProviderConfigRecord config =
      save(std::nullopt, chatDescriptor(),
           {{"endpoint", "https://api.example.com/v1"}, {"apiKey", key}, {"model", "m-1"}}, false,
           configAt(0));
  // The keys come out sorted and each slash is written as \/. The apiKey entry is absent because
  // the descriptor marks that field as secret.
  EXPECT_EQ(config.fieldsJSON, R"({"endpoint":"https:\/\/api.example.com\/v1","model":"m-1"})");
  EXPECT_EQ(stored(config.id), config);
  // Read through a new store object, so the value has to come from the service and not from
  // anything m_keyring might hold.
  EXPECT_EQ(KeychainCredentialStore(configService).read(config.id, "apiKey"), key);

  const QString newKey = freshSecret();
  (void)save(config.id, chatDescriptor(), {{"model", "m-2"}, {"apiKey", newKey}}, false, configAt(1));
  EXPECT_EQ(KeychainCredentialStore(configService).read(config.id, "apiKey"), newKey);
  const auto loaded = m_database->loadProviderConfigValues(config.id, chatDescriptor(), *m_keyring);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->descriptorID, "openai-compatible");
  // The edit passed no endpoint and none is loaded: a save replaces the whole set of values and
  // does not merge it with the earlier one.
  EXPECT_EQ(loaded->values, (QMap<QString, QString>{{"model", "m-2"}, {"apiKey", newKey}}));

  // Names of the files that had content, so the search below cannot pass merely because there was
  // nothing to search.
  QStringList searched;
  QDirIterator files(QFileInfo(m_folder.databasePath()).path(), QDir::Files);
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains(key.toUtf8())) << file.fileName().toStdString();
    EXPECT_FALSE(bytes.contains(newKey.toUtf8())) << file.fileName().toStdString();
    if (!bytes.isEmpty())
      searched << QFileInfo(file).fileName();
  }
  // The database is still open here. SQLite normally removes the log when the last connection
  // closes, so closing it before the search would take away the file this test cares about.
  EXPECT_TRUE(searched.contains("colloquay.sqlite-wal")) << searched.join(", ").toStdString();
  EXPECT_TRUE(searched.contains("colloquay.sqlite"));

  m_database->deleteProviderConfig(config.id, chatDescriptor(), *m_keyring, configAt(2));
  EXPECT_EQ(m_keyring->read(config.id, "apiKey"), std::nullopt);
  // The row still exists with its deletion time, but loading treats a deleted configuration as
  // none.
  EXPECT_EQ(m_database->loadProviderConfigValues(config.id, chatDescriptor(), *m_keyring),
            std::nullopt);
}

TEST_F(ProviderConfigStore, KeepsOneDefaultPerKind) {
  // A deleted row that still holds the flag, as an older build might have left it.
  ProviderConfigRecord stale = providerConfigRow("STALE", ProviderKind::llm);
  stale.isDefault = true;
  stale.deletedAt = configAt(0);
  // Inserted directly, because saveProviderConfig would decide about the flag itself.
  m_database->write([&](Transaction& tx) { insertRecord(tx, stale); });

  // None of these three saves asks for the flag. STALE holds it but is deleted, so it does not
  // stop the first chat row from becoming the default, and the speech row is the first of its own
  // kind.
  const ProviderConfigRecord first = save(std::nullopt, chatDescriptor(), {}, false, configAt(1));
  const ProviderConfigRecord second = save(std::nullopt, chatDescriptor(), {}, false, configAt(2));
  const ProviderConfigRecord speech = save(std::nullopt, speechDescriptor(), {}, false, configAt(3));
  EXPECT_TRUE(first.isDefault);  // the first alive one of its kind, without asking
  EXPECT_FALSE(second.isDefault);
  EXPECT_TRUE(speech.isDefault);

  const ProviderConfigRecord third = save(std::nullopt, chatDescriptor(), {}, true, configAt(4));
  EXPECT_TRUE(third.isDefault);
  const QString t0 = storedDateText(configAt(0));
  const QString t3 = storedDateText(configAt(3));
  const QString t4 = storedDateText(configAt(4));
  // Making the third row the default at second 4 clears the flag on the other llm rows, the
  // deleted one included, and stamps them with that time. The second row gets the stamp although
  // its flag was 0 already. The speech row keeps second 3, as it is of another kind.
  EXPECT_EQ(flags(), (QStringList{"STALE|0|" + t4 + "|" + t0, first.id + "|0|" + t4 + "|NULL",
                                  second.id + "|0|" + t4 + "|NULL", speech.id + "|1|" + t3 + "|NULL",
                                  third.id + "|1|" + t4 + "|NULL"}));
  EXPECT_EQ(m_database->fetchDefaultProviderConfig(ProviderKind::llm), third);
  EXPECT_EQ(m_database->fetchDefaultProviderConfig(ProviderKind::asr), speech);

  QStringList chat;
  for (const ProviderConfigRecord& config : m_database->fetchProviderConfigsOfKind(ProviderKind::llm))
    chat << config.id;
  // Oldest first and without STALE, which is deleted.
  EXPECT_EQ(chat, (QStringList{first.id, second.id, third.id}));
  // Three chat rows and one speech row.
  EXPECT_EQ(m_database->fetchProviderConfigs().size(), 4);

  // Edits keep the flag as it is, one way or the other.
  const ProviderConfigRecord editedDefault = save(third.id, chatDescriptor(), {}, false, configAt(5));
  // Passing false for makeDefault means that the flag is not asked for. It does not give up a flag
  // the row already has.
  EXPECT_TRUE(editedDefault.isDefault);
  const ProviderConfigRecord editedOther = save(second.id, chatDescriptor(), {}, false, configAt(5));
  EXPECT_FALSE(editedOther.isDefault);
  EXPECT_EQ(m_database->fetchDefaultProviderConfig(ProviderKind::llm)->id, third.id);
}

// The expected record is a copy of the original with four members and the time of change replaced,
// so a change to any other member, such as createdAt or isDefault, fails the comparison.
TEST_F(ProviderConfigStore, AnEditChangesOnlyPresetNameFieldsAndTime) {
  const ProviderConfigRecord original = m_database->saveProviderConfig(
      std::nullopt, chatDescriptor(), QString("preset-a"), "旧名", {{"model", "m-1"}}, false,
      *m_keyring, configAt(0));
  // The same file opened under another device id. The expected record keeps the original's
  // deviceID, so an edit that stamped the editing device would be noticed.
  const auto other = AppDatabase::open(m_folder.databasePath(), "DEVICE-OTHER");
  const ProviderConfigRecord edited = other->saveProviderConfig(
      original.id, chatDescriptor(), std::nullopt, "新名",
      {{"model", "m-2"}, {"extra", ""}, {"endpoint", "http://127.0.0.1/v1"}}, false, *m_keyring,
      configAt(9));
  ProviderConfigRecord expected = original;
  expected.presetID = std::nullopt;
  expected.displayName = "新名";
  // "extra" is no field of the descriptor, yet it is stored, and with its empty text. Dropping
  // empty values applies to secrets, not to public fields.
  expected.fieldsJSON = R"({"endpoint":"http:\/\/127.0.0.1\/v1","extra":"","model":"m-2"})";
  expected.updatedAt = configAt(9);
  EXPECT_EQ(edited, expected);
  EXPECT_EQ(stored(original.id), expected);

  // An id no row has makes a new configuration under an id of its own.
  const ProviderConfigRecord fresh = save(QString("NO-SUCH-ID"), chatDescriptor(), {}, false, configAt(10));
  EXPECT_NE(fresh.id, "NO-SUCH-ID");
  // The length of a UUID with hyphens and no braces: 32 digits and 4 hyphens.
  EXPECT_EQ(fresh.id.size(), 36);
  EXPECT_EQ(stored("NO-SUCH-ID"), std::nullopt);
}

// Neither a deleted configuration nor one made from another descriptor can be edited; the
// row and the secrets stay as they were.
TEST_F(ProviderConfigStore, RefusesEditsOfDeletedConfigurationsAndUnderAnotherDescriptor) {
  const QString key = freshSecret();
  const ProviderConfigRecord kept = save(std::nullopt, chatDescriptor(), {{"apiKey", key}}, false, configAt(0));
  const ProviderConfigRecord deleted = save(std::nullopt, chatDescriptor(), {}, false, configAt(1));
  m_database->deleteProviderConfig(deleted.id, chatDescriptor(), *m_keyring, configAt(2));
  // Taken after the deletion, so that only the refused edits could make a difference. Both ask to
  // become the default, which would show here if the flag moved before the refusal.
  const QStringList before = flags();
  const auto keptRow = stored(kept.id);

  using Case = ProviderConfigStoreError::Case;
  expectErrorCase(Case::configDeleted, [&] {
    (void)save(deleted.id, chatDescriptor(), {{"apiKey", freshSecret()}}, true, configAt(3));
  });
  // The refusal has to leave the keyring untouched as well: the deletion cleared this scope and
  // nothing may be written to it again.
  EXPECT_EQ(m_keyring->read(deleted.id, "apiKey"), std::nullopt);

  // The speech descriptor knows no "apiKey" field: saved under it, the key would land in
  // the row.
  expectErrorCase(Case::descriptorMismatch, [&] {
    (void)save(kept.id, speechDescriptor(), {{"apiKey", freshSecret()}}, true, configAt(3));
  });
  EXPECT_EQ(flags(), before);
  EXPECT_EQ(stored(kept.id), keptRow);
  // Still the first key, not the fresh one that was passed to the refused save.
  EXPECT_EQ(m_keyring->read(kept.id, "apiKey"), key);
}

// Three saves of one configuration. The second gives accountSecret as empty text and the third
// names neither secret; both forms remove the stored entry. A caller that wants to keep a secret
// therefore has to pass it with every save.
TEST_F(ProviderConfigStore, AnAbsentOrEmptySecretRemovesTheStoredOne) {
  const ProviderConfigRecord config =
      save(std::nullopt, speechDescriptor(), {{"token", "t-1"}, {"accountSecret", "a-1"}}, false, configAt(0));
  EXPECT_EQ(m_keyring->read(config.id, "token"), "t-1");
  (void)save(config.id, speechDescriptor(), {{"token", "t-2"}, {"accountSecret", ""}}, false, configAt(1));
  EXPECT_EQ(m_keyring->read(config.id, "token"), "t-2");
  EXPECT_EQ(m_keyring->read(config.id, "accountSecret"), std::nullopt);
  const ProviderConfigRecord edited = save(config.id, speechDescriptor(), {{"endpoint", ""}}, false, configAt(2));
  EXPECT_EQ(m_keyring->read(config.id, "token"), std::nullopt);
  // An empty public value stays in the row as empty text, while an empty secret is removed.
  EXPECT_EQ(edited.fieldsJSON, R"({"endpoint":""})");
}

TEST_F(ProviderConfigStore, DeletingTheDefaultHandsItToTheOldestRemaining) {
  // Inserted directly to choose ids and creation times. CFG-2 goes in before CFG-1, so taking the
  // first inserted row as the heir would give the wrong answer.
  m_database->write([&](Transaction& tx) {
    ProviderConfigRecord oldest = providerConfigRow("CFG-0", ProviderKind::llm);
    oldest.isDefault = true;
    insertRecord(tx, oldest);
    // Same creation time: the smaller id is the older.
    ProviderConfigRecord tiedLater = providerConfigRow("CFG-2", ProviderKind::llm);
    tiedLater.createdAt = configAt(5);
    insertRecord(tx, tiedLater);
    ProviderConfigRecord tiedEarlier = providerConfigRow("CFG-1", ProviderKind::llm);
    tiedEarlier.createdAt = configAt(5);
    insertRecord(tx, tiedEarlier);
    insertRecord(tx, providerConfigRow("ASR-0", ProviderKind::asr));
  });
  m_database->deleteProviderConfig("CFG-0", chatDescriptor(), *m_keyring, configAt(10));
  EXPECT_EQ(m_database->fetchDefaultProviderConfig(ProviderKind::llm)->id, "CFG-1");
  // Receiving the flag counts as a change, so the heir's updatedAt becomes the time of the
  // deletion.
  EXPECT_EQ(stored("CFG-1")->updatedAt, configAt(10));
  // CFG-2 is not the default, so deleting it moves nothing.
  m_database->deleteProviderConfig("CFG-2", chatDescriptor(), *m_keyring, configAt(11));
  EXPECT_EQ(m_database->fetchDefaultProviderConfig(ProviderKind::llm)->id, "CFG-1");
  m_database->deleteProviderConfig("CFG-1", chatDescriptor(), *m_keyring, configAt(12));
  EXPECT_EQ(m_database->fetchDefaultProviderConfig(ProviderKind::llm), std::nullopt);
  EXPECT_EQ(stored("CFG-1")->deletedAt, configAt(12));
  // The last one of its kind has no heir, but it gives up the flag all the same.
  EXPECT_FALSE(stored("CFG-1")->isDefault);
  EXPECT_FALSE(stored("ASR-0")->isDefault);  // other kinds are left alone
  EXPECT_EQ(stored("ASR-0")->updatedAt, fixtureInstant());
}

// A deletion that finds no alive row changes no row but still clears the secrets.
TEST_F(ProviderConfigStore, DeletingAMissingConfigurationStillRemovesItsSecrets) {
  const ProviderConfigRecord gone = save(std::nullopt, chatDescriptor(), {}, false, configAt(0));
  m_database->deleteProviderConfig(gone.id, chatDescriptor(), *m_keyring, configAt(1));
  // The deletion above cleared this scope, so the secret is put back by hand to stand for a
  // removal that did not succeed.
  m_keyring->write("left-behind", gone.id, "apiKey");
  const QString orphan = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  // Listed before the write: no row has this id, so the clean-up could not find the scope
  // otherwise, even if the test stopped early.
  m_extraScopes << orphan;
  m_keyring->write("orphan", orphan, "apiKey");
  const QStringList before = flags();

  m_database->deleteProviderConfig(gone.id, chatDescriptor(), *m_keyring, configAt(2));
  m_database->deleteProviderConfig(orphan, chatDescriptor(), *m_keyring, configAt(2));
  // The deleted row keeps deletion time 1. The second deletion, at second 2, does not stamp it
  // again.
  EXPECT_EQ(flags(), before);
  EXPECT_EQ(m_keyring->read(gone.id, "apiKey"), std::nullopt);
  EXPECT_EQ(m_keyring->read(orphan, "apiKey"), std::nullopt);
}

TEST_F(ProviderConfigStore, LoadsFieldsWithTheSecretsOverThem) {
  // The keyring is shared with tests running beside this one: a scope of its own.
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  m_database->write([&](Transaction& tx) {
    ProviderConfigRecord config = providerConfigRow(id, ProviderKind::llm);
    config.fieldsJSON = R"({"apiKey":"public","model":"m\/1","name":"\u5f20"})";
    insertRecord(tx, config);
  });
  const auto plain = m_database->loadProviderConfigValues(id, chatDescriptor(), *m_keyring);
  EXPECT_EQ(plain->values,
            (QMap<QString, QString>{{"apiKey", "public"}, {"model", "m/1"}, {"name", "张"}}));
  m_keyring->write("secret", id, "apiKey");
  const auto merged = m_database->loadProviderConfigValues(id, chatDescriptor(), *m_keyring);
  EXPECT_EQ(merged->values.value("apiKey"), "secret");

  // No alive row: none, and the credential store is not asked.
  RefusingCredentialStore refusing(*m_keyring);
  refusing.refusesReads = true;
  EXPECT_EQ(m_database->loadProviderConfigValues("NO-SUCH", chatDescriptor(), refusing), std::nullopt);
  // The same refusing store does throw for an alive row, which shows that the call before returned
  // without reading any secret.
  EXPECT_THROW((void)m_database->loadProviderConfigValues(id, chatDescriptor(), refusing),
               CredentialStoreError);
}

TEST_F(ProviderConfigStore, RefusesFieldsThatAreNoObjectOfStrings) {
  // Text that is no JSON, two JSON values that are no object, then objects holding a number, a
  // null and an array where a string is needed.
  for (const char* fields : {"not json", "[]", R"("text")", R"({"a":1})", R"({"a":null})",
                             R"({"a":["b"]})"}) {
    SCOPED_TRACE(fields);
    ProviderConfigRecord config = providerConfigRow("CFG", ProviderKind::llm);
    config.fieldsJSON = fields;
    // Saved, not inserted, because each round uses the same id: the first adds the row and the
    // later ones overwrite it.
    m_database->write([&](Transaction& tx) { saveRecord(tx, config); });
    EXPECT_THROW((void)config.decodeFields(), json::JsonError);
    // The store's own error, whose text a user may be shown: fixed, without the JSON detail.
    try {
      (void)m_database->loadProviderConfigValues("CFG", ProviderDescriptor{}, *m_keyring);
      ADD_FAILURE() << "loaded";
    } catch (const RecordError& error) {
      EXPECT_EQ(error.kind(), RecordError::Kind::decoding);
      EXPECT_TRUE(error.detail().startsWith(QStringLiteral("providerConfig.fieldsJSON: ")))
          << error.detail().toStdString();
      EXPECT_EQ(error.description(), QStringLiteral("数据库中的记录无法读取"));
    }
    // A load that fails leaves the bad text as it was.
    EXPECT_EQ(stored("CFG"), config);
  }
}

// A secret that cannot be written leaves no configuration behind that lost its key: a new
// one is not saved, an edited one keeps its row and its earlier secrets.
TEST_F(ProviderConfigStore, AFailedSecretWriteSavesNothing) {
  RefusingCredentialStore refusing(*m_keyring);
  refusing.refusedWriteKey = "accountSecret";
  // Saved through the real keyring, since the refusing store would not take its accountSecret.
  const ProviderConfigRecord existing =
      save(std::nullopt, speechDescriptor(),
           {{"endpoint", "https://a.example"}, {"token", "t-old"}, {"accountSecret", "a-old"}}, false,
           configAt(0));
  const QStringList before = flags();

  EXPECT_THROW((void)save(std::nullopt, speechDescriptor(), {{"token", "t-new"}, {"accountSecret", "a-new"}},
                          true, configAt(1), &refusing),
               CredentialStoreError);
  EXPECT_EQ(flags(), before);
  // An assertion that ends the test, because constFirst needs a list that is not empty.
  ASSERT_FALSE(refusing.writtenScopes.isEmpty());
  const QString attempted = refusing.writtenScopes.constFirst();
  m_extraScopes << attempted;
  EXPECT_NE(attempted, existing.id);
  // The token is not refused, so it may have been written before the other secret failed. It must
  // be gone again.
  EXPECT_EQ(m_keyring->read(attempted, "token"), std::nullopt);

  EXPECT_THROW((void)save(existing.id, speechDescriptor(),
                          {{"endpoint", "https://b.example"}, {"token", "t-new"}, {"accountSecret", "a-new"}},
                          true, configAt(2), &refusing),
               CredentialStoreError);
  EXPECT_EQ(flags(), before);
  EXPECT_EQ(stored(existing.id), existing);
  // Both secrets are back at their old values, although the refusal concerned only accountSecret.
  EXPECT_EQ(m_keyring->read(existing.id, "token"), "t-old");
  EXPECT_EQ(m_keyring->read(existing.id, "accountSecret"), "a-old");
}

// When the row cannot be written after its secrets were, the secrets are put back.
TEST_F(ProviderConfigStore, AFailedRowWriteTakesBackTheSecrets) {
  // Saved before the triggers exist, as they would abort this insert too.
  const ProviderConfigRecord existing =
      save(std::nullopt, chatDescriptor(), {{"apiKey", "k-old"}}, false, configAt(0));
  // A new configuration is inserted and an edited one updated, so each path needs its own trigger.
  // RAISE(ABORT) makes the statement fail, which reaches the caller as DatabaseError.
  m_database->write([](Transaction& tx) {
    tx.executeScript("CREATE TRIGGER refuseInsert BEFORE INSERT ON providerConfig "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                     "CREATE TRIGGER refuseUpdate BEFORE UPDATE ON providerConfig "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  // Refuses nothing; it is used to learn the scope of the save that fails.
  RefusingCredentialStore recording(*m_keyring);
  EXPECT_THROW((void)save(std::nullopt, chatDescriptor(), {{"apiKey", "k-new"}}, false, configAt(1), &recording),
               DatabaseError);
  ASSERT_FALSE(recording.writtenScopes.isEmpty());
  m_extraScopes << recording.writtenScopes.constFirst();
  EXPECT_EQ(m_keyring->read(recording.writtenScopes.constFirst(), "apiKey"), std::nullopt);

  EXPECT_THROW((void)save(existing.id, chatDescriptor(), {{"apiKey", "k-new"}}, false, configAt(1)),
               DatabaseError);
  // For an edit, taking back means restoring the old value. Removing the new one would leave the
  // configuration without a key.
  EXPECT_EQ(m_keyring->read(existing.id, "apiKey"), "k-old");
  EXPECT_EQ(stored(existing.id), existing);
}

// The row is marked deleted first and stays so when the keyring then throws. Deleting the same id
// again is enough to clear the secrets later, since a deletion does that even when it finds no
// alive row.
TEST_F(ProviderConfigStore, AFailedSecretRemovalLeavesTheRowDeleted) {
  const ProviderConfigRecord config =
      save(std::nullopt, chatDescriptor(), {{"apiKey", "k"}}, false, configAt(0));
  RefusingCredentialStore refusing(*m_keyring);
  refusing.refusesRemoves = true;
  EXPECT_THROW(m_database->deleteProviderConfig(config.id, chatDescriptor(), refusing, configAt(1)),
               CredentialStoreError);
  EXPECT_EQ(stored(config.id)->deletedAt, configAt(1));
  EXPECT_TRUE(m_database->fetchProviderConfigs().isEmpty());
}
