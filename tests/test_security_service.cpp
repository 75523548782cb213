// The password gate: its sentences, the password rules, the lock states, and the reading and
// conversion of older-format files on unlock, restore and password change.

#include "database_test_access.h"
#include "legacy_crypto.h"
#include "legacy_fixture.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "store_fixtures.h"
#include "temp_dir.h"
#include "write_limit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <typeinfo>

namespace lorvan {
namespace {

namespace fs = std::filesystem;
using testing::hidden_files;
using testing::LegacyEntry;
using testing::LegacyFile;
using testing::LegacyNote;
using testing::TempDir;

// Both passwords are longer than 8 characters, so they pass the length rule, and they differ, so
// each can serve as the wrong password for the other.
const QString PASSWORD = QStringLiteral("correct horse");
const QString OTHER_PASSWORD = QStringLiteral("battery staple");

// One store and its service over a fresh data directory.
struct Env {
    // Members are built in declaration order: the directory, then the path inside it, then the
    // database on that path, then the service on that database; reordering them would use a member
    // before it is built.
    TempDir dir;
    fs::path path = dir / "lorvan.db";
    Database database{path};
    SecurityService security{database};
};

QString metadata(const fs::path& path, const QString& password, const QString& key) {
    Connection connection = testing::open_keyed(path, password);
    const std::optional<Row> row =
        connection.fetch_one(QStringLiteral("SELECT value FROM app_metadata WHERE key = ?"), {key});
    connection.close();
    return row ? (*row)[0].to_text() : QStringLiteral("<none>");
}

// Same open-read-close pattern as `metadata`, returning every row of the query.
std::vector<Row> rows(const fs::path& path, const QString& password, const QString& query) {
    Connection connection = testing::open_keyed(path, password);
    std::vector<Row> result = connection.fetch_all(query);
    connection.close();
    return result;
}

// Accepts E and every subclass of E, so is<SecurityError> also matches an InvalidPasswordError;
// the exact-type checks below use typeid instead.
template <typename E>
bool is(const std::exception& error) {
    return dynamic_cast<const E*>(&error) != nullptr;
}

// ---------------------------------------------------------------- sentences

TEST(SecurityServiceSentences, EverySentenceOnce) {
    const testing::LegacyFormat format;
    // Value-level cases decrypt with the value key of the default legacy format; the wrong-key
    // case seals with a key from another password.
    const QByteArray value_key = testing::legacy_value_key(format);
    struct Case {
        const char* sentence;
        bool (*kind)(const std::exception&);
        std::function<void(Env&)> act;
    };
    // Each sentence appears once, paired with the exception kind it must arrive as and an action
    // that provokes it.
    const std::vector<Case> cases = {
        {"An encryption password has already been configured.", is<PasswordAlreadyConfiguredError>,
         [](Env& env) {
             env.security.set_password(PASSWORD);
             env.security.set_password(OTHER_PASSWORD);
         }},
        {"The password is incorrect.", is<InvalidPasswordError>,
         [](Env& env) {
             env.security.set_password(PASSWORD);
             env.security.lock();
             env.security.unlock(OTHER_PASSWORD);
         }},
        {"The current password is incorrect.", is<InvalidPasswordError>,
         [](Env& env) {
             env.security.set_password(PASSWORD);
             env.security.change_password(OTHER_PASSWORD, QStringLiteral("a third password"));
         }},
        {"The backup password is incorrect or the backup is invalid.", is<InvalidPasswordError>,
         [](Env& env) {
             env.security.set_password(PASSWORD);
             // Backs up the current store and restores that copy with a password it was not
             // encrypted with.
             const fs::path copy = env.database.backup(env.dir / "copy.db");
             env.security.restore_backup(copy, OTHER_PASSWORD);
         }},
        {"Set an encryption password before storing data.", is<SecurityLockedError>,
         [](Env& env) { env.security.require_unlocked(); }},
        {"Unlock the encryption password before accessing data.", is<SecurityLockedError>,
         [](Env& env) {
             env.security.set_password(PASSWORD);
             env.security.lock();
             env.security.require_unlocked();
         }},
        {"The legacy database has no complete password configuration.", is<PasswordNotConfiguredError>,
         [](Env& env) {
             LegacyFile file;
             // Leaves out the iterations entry, so salt and verifier are present but the
             // configuration is incomplete.
             file.write_iterations = false;
             testing::write_legacy_file(env.dir / "old.db", file);
             SecurityService::_verified_legacy_key_material(PASSWORD, env.dir / "old.db");
         }},
        {"The legacy password configuration could not be read.", is<SecurityError>,
         [](Env& env) {
             // A plain SQLite file with no metadata table gives a read failure rather than an
             // incomplete configuration.
             testing::make_plain_file(env.dir / "old.db", QStringLiteral("CREATE TABLE t (x);"));
             SecurityService::_verified_legacy_key_material(PASSWORD, env.dir / "old.db");
         }},
        {"The legacy password configuration is invalid.", is<SecurityError>,
         [](Env& env) {
             LegacyFile file;
             file.iterations_text = QStringLiteral("many");
             testing::write_legacy_file(env.dir / "old.db", file);
             SecurityService::_verified_legacy_key_material(PASSWORD, env.dir / "old.db");
         }},
        {"A legacy encrypted value is invalid.", is<SecurityError>,
         [&](Env&) { SecurityService::_decrypt_legacy_value(QStringLiteral("lorvan:v1:"), value_key); }},
        {"A legacy value could not be decrypted with this password.", is<SecurityError>,
         [&](Env&) {
             SecurityService::_decrypt_legacy_value(
                 testing::encrypt_legacy_value(QStringLiteral("x"),
                                               testing::legacy_value_key({.password = "other"})),
                 value_key);
         }},
        {"Password must contain at least 8 characters.", is<InvalidArgument>,
         [](Env& env) { env.security.set_password(QStringLiteral("short")); }},
        {"The password cannot contain a null character.", is<InvalidArgument>,
         [](Env& env) { env.security.set_password(QStringLiteral("long enough") + QChar(u'\0')); }},
        {"The new password must be different from the current password.", is<InvalidArgument>,
         [](Env& env) { env.security.change_password(PASSWORD, PASSWORD); }},
        {"The encrypted value contains invalid encoded data.", is<InvalidArgument>,
         [&](Env&) { SecurityService::_decrypt_legacy_value(QStringLiteral("lorvan:v1:Zm9vY"), value_key); }},
    };
    // Each case gets a fresh Env so nothing from an earlier case carries over; an action that does
    // not throw is reported, and otherwise what() must match exactly and the exception kind must
    // match.
    for (const Case& c : cases) {
        Env env;
        try {
            c.act(env);
            ADD_FAILURE() << "nothing raised for: " << c.sentence;
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.sentence);
            EXPECT_TRUE(c.kind(error)) << c.sentence << " came as " << typeid(error).name();
        }
    }
}

// A wrong password at unlock arrives as InvalidPasswordError, with the store's DatabaseError kept
// as its cause, and the failed unlock leaves the service locked.
TEST(SecurityServiceSentences, TranslatedErrorsKeepTheDatabaseErrorAsCause) {
    Env env;
    env.security.set_password(PASSWORD);
    env.security.lock();
    try {
        env.security.unlock(OTHER_PASSWORD);
        FAIL();
    } catch (const InvalidPasswordError& error) {
        EXPECT_THROW(std::rethrow_exception(error.cause()), sqlcipher::DatabaseError);
    }
    EXPECT_FALSE(env.security.is_unlocked());
}

// ---------------------------------------------------------------- password rules

TEST(SecurityServicePasswordRules, LengthCountsCodePointsAndComesFirst) {
    // One code point stored as two UTF-16 units, so seven of them make 14 units but only 7
    // characters, which is still too short; length counts code points, not units or bytes.
    const QString clef = QString::fromUtf8("\U0001D11E");  // two UTF-16 units, four UTF-8 bytes
    struct Case {
        QString password;
        const char* error;  // nullptr: accepted
    };
    // "abc" plus a null character is 4 characters and reports the length rule, while "abcdefgh"
    // plus a null is 9 characters and reports the null rule, so length is checked first.
    const Case cases[] = {
        {QStringLiteral("1234567"), "Password must contain at least 8 characters."},
        {QStringLiteral("12345678"), nullptr},
        {QString::fromUtf8("ééééééé"), "Password must contain at least 8 characters."},
        {QString::fromUtf8("éééééééé"), nullptr},
        {clef.repeated(7), "Password must contain at least 8 characters."},
        {clef.repeated(8), nullptr},
        {QStringLiteral("abc") + QChar(u'\0'), "Password must contain at least 8 characters."},
        {QStringLiteral("abcdefgh") + QChar(u'\0'), "The password cannot contain a null character."},
        {QStringLiteral("        "), nullptr},  // no trimming
    };
    // Accepted passwords must not throw; refused ones must throw InvalidArgument with exactly the
    // given sentence.
    for (const Case& c : cases) {
        if (c.error == nullptr) {
            EXPECT_NO_THROW(SecurityService::_validate_new_password(c.password)) << c.password.toStdString();
        } else {
            try {
                SecurityService::_validate_new_password(c.password);
                ADD_FAILURE() << "accepted: " << c.password.toStdString();
            } catch (const InvalidArgument& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
        }
    }
}

// Once a password is set, set_password refuses even a one-character password with
// PasswordAlreadyConfiguredError, so the configured check comes before the password rules.
TEST(SecurityServicePasswordRules, ConfiguredStoreRefusesBeforeTheRules) {
    Env env;
    env.security.set_password(PASSWORD);
    EXPECT_THROW(env.security.set_password(QStringLiteral("x")), PasswordAlreadyConfiguredError);
    // Equal texts that break the length rule report the length rule; letter case makes them differ.
    try {
        env.security.change_password(QStringLiteral("short"), QStringLiteral("short"));
        FAIL();
    } catch (const InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "Password must contain at least 8 characters.");
    }
    // The upper-case text counts as a different password, so equality and unlocking are
    // case-sensitive.
    env.security.change_password(PASSWORD, PASSWORD.toUpper());
    env.security.lock();
    env.security.unlock(PASSWORD.toUpper());
    EXPECT_TRUE(env.security.is_unlocked());
}

// Before any password exists, unlock passes the store's FileNotFoundError through untranslated;
// locking twice is harmless.
TEST(SecurityServiceStates, LockStatesAndRequireUnlocked) {
    Env env;
    EXPECT_FALSE(env.security.is_configured());
    EXPECT_THROW(env.security.unlock(PASSWORD), FileNotFoundError);  // not translated
    env.security.set_password(PASSWORD);
    EXPECT_TRUE(env.security.is_configured());
    EXPECT_NO_THROW(env.security.require_unlocked());
    env.security.lock();
    env.security.lock();
    EXPECT_FALSE(env.security.is_unlocked());
    // Unlock applies no rules: a short password is simply tried, and an empty one is as wrong.
    EXPECT_THROW(env.security.unlock(QStringLiteral("short")), InvalidPasswordError);
    EXPECT_THROW(env.security.unlock(QString()), InvalidPasswordError);
    env.security.unlock(PASSWORD);
    EXPECT_NO_THROW(env.security.require_unlocked());
}

// ---------------------------------------------------------------- older values

TEST(SecurityServiceLegacyValues, DecryptionTable) {
    // A fixed 12-byte nonce makes the sealed value reproducible; sliced(10) drops the 10-character
    // "lorvan:v1:" prefix and leaves the base64url body.
    const QByteArray key = testing::legacy_value_key({});
    const QByteArray nonce = QByteArray(12, '\x07');
    const QString sealed_abc = testing::encrypt_legacy_value(QStringLiteral("abc"), key, nonce);
    const QString body = sealed_abc.sliced(10);
    // Re-encodes the same bytes in the standard base64 alphabet so the table can show that the
    // decoder accepts both alphabets.
    QByteArray std_alphabet = QByteArray::fromBase64(body.toLatin1(), QByteArray::Base64UrlEncoding)
                                  .toBase64(QByteArray::Base64Encoding);
    const QByteArray empty_sealed = QByteArray::fromBase64(
        testing::encrypt_legacy_value(QString(), key).sliced(10).toLatin1(), QByteArray::Base64UrlEncoding);
    // Sealing empty text gives 28 bytes: the 12-byte nonce plus 16 bytes of tag.
    ASSERT_EQ(empty_sealed.size(), 28);

    struct Case {
        const char* name;
        QString stored;
        const char* result;  // nullptr: an error
        const char* error;
    };
    // The prefix must match exactly, so a text without it or with the prefix in other letter case
    // comes back unchanged; line breaks inside the body and ignored characters are skipped, and a
    // body that is nothing but ignored characters is malformed.
    const Case cases[] = {
        {"empty", QString(), "", nullptr},
        {"no prefix", QStringLiteral("plain"), "plain", nullptr},
        {"prefix in other case", QStringLiteral("LORVAN:v1:abc"), "LORVAN:v1:abc", nullptr},
        {"sealed", sealed_abc, "abc", nullptr},
        {"split by a line break", QStringLiteral("lorvan:v1:") + body.left(8) + "\n" + body.mid(8), "abc",
         nullptr},
        {"standard alphabet", QStringLiteral("lorvan:v1:") + QString::fromLatin1(std_alphabet), "abc",
         nullptr},
        {"28 bytes, correct tag", testing::legacy_value_from_payload(empty_sealed), "", nullptr},
        {"prefix alone", QStringLiteral("lorvan:v1:"), nullptr, "A legacy encrypted value is invalid."},
        {"only skipped characters", QStringLiteral("lorvan:v1: ..!"), nullptr,
         "A legacy encrypted value is invalid."},
        {"12 bytes", testing::legacy_value_from_payload(QByteArray(12, 'a')), nullptr,
         "A legacy encrypted value is invalid."},
        {"20 bytes", testing::legacy_value_from_payload(QByteArray(20, 'a')), nullptr,
         "A legacy value could not be decrypted with this password."},
        {"other associated data",
         testing::encrypt_legacy_value(QStringLiteral("abc"), key, nonce, "other-aad"), nullptr,
         "A legacy value could not be decrypted with this password."},
        {"non-ASCII after the prefix", QString::fromUtf8("lorvan:v1:Zm9vYmFy\u00e9"), nullptr,
         "The encrypted value contains invalid encoded data."},
    };
    for (const Case& c : cases) {
        try {
            const QString plain = SecurityService::_decrypt_legacy_value(c.stored, key);
            if (c.result == nullptr) {
                ADD_FAILURE() << c.name << ": no error";
            } else {
                EXPECT_EQ(plain, QString::fromUtf8(c.result)) << c.name;
            }
        } catch (const std::exception& error) {
            ASSERT_NE(c.error, nullptr) << c.name << ": " << error.what();
            EXPECT_STREQ(error.what(), c.error) << c.name;
            // Sentences starting "A legacy" must arrive as SecurityError; the encoding error must
            // not.
            const bool security = dynamic_cast<const SecurityError*>(&error) != nullptr;
            EXPECT_EQ(security, std::string(c.error).starts_with("A legacy")) << c.name;
        }
    }
}

// Decrypted bytes that are not valid UTF-8 raise TextDecodingError rather than coming back as
// damaged text.
TEST(SecurityServiceLegacyValues, PlainBytesThatAreNotUtf8AreRefused) {
    const QByteArray key = testing::legacy_value_key({});
    EXPECT_THROW(SecurityService::_decrypt_legacy_value(testing::encrypt_legacy_bytes("\xff\xfe", key), key),
                 TextDecodingError);
}

TEST(SecurityServiceLegacyConfiguration, ReadingTable) {
    struct Case {
        const char* name;
        std::function<void(LegacyFile&)> change;
        const char* error;  // nullptr: the key material comes back
    };
    // Spaces and tabs around the count are trimmed; a count of 0 or below, or a salt that is not
    // base64url, makes the configuration invalid; a verifier one byte short of 32 fails as a wrong
    // password.
    const Case cases[] = {
        {"sound", [](LegacyFile&) {}, nullptr},
        {"count with spaces around", [](LegacyFile& f) { f.iterations_text = QStringLiteral("  1000 \t"); },
         nullptr},
        {"count 0", [](LegacyFile& f) { f.iterations_text = QStringLiteral("0"); },
         "The legacy password configuration is invalid."},
        {"count -5", [](LegacyFile& f) { f.iterations_text = QStringLiteral("-5"); },
         "The legacy password configuration is invalid."},
        {"salt not base64url", [](LegacyFile& f) { f.salt_text = QStringLiteral("abc"); },
         "The legacy password configuration is invalid."},
        {"only salt and verifier", [](LegacyFile& f) { f.write_iterations = false; },
         "The legacy database has no complete password configuration."},
        {"verifier of 31 bytes",
         [](LegacyFile& f) {
             f.verifier_text = testing::base64url_encode(
                 testing::legacy_verifier(testing::legacy_key_material(f.format)).first(31));
         },
         "The password is incorrect."},
    };
    const QByteArray expected = testing::legacy_key_material({});
    for (const Case& c : cases) {
        TempDir dir;
        LegacyFile file;
        c.change(file);
        testing::write_legacy_file(dir / "old.db", file);
        const QByteArray before = testing::file_bytes(dir / "old.db");
        try {
            const SecretBuffer material =
                SecurityService::_verified_legacy_key_material(file.format.password, dir / "old.db");
            EXPECT_EQ(c.error, nullptr) << c.name;
            EXPECT_EQ(QByteArray(material.view().data(), material.view().size()), expected) << c.name;
        } catch (const SecurityError& error) {
            ASSERT_NE(c.error, nullptr) << c.name << ": " << error.what();
            EXPECT_STREQ(error.what(), c.error) << c.name;
        }
        EXPECT_EQ(testing::file_bytes(dir / "old.db"), before) << c.name;
    }
}

// ---------------------------------------------------------------- conversion on unlock

LegacyFile sample_legacy_file(int entries = 3) {
    // The first three entries get IDs 3, 7 and 12, with gaps, and any further entry gets 100 + i,
    // so 50 entries end at 149; entry 0 has NULL notes, and note 9 has a NULL status.
    LegacyFile file;
    file.database_name = QStringLiteral("Family Vault");
    file.last_backup_at = QStringLiteral("2024-02-03 04:05:06");
    const qint64 ids[] = {3, 7, 12};
    for (int i = 0; i < entries; ++i) {
        LegacyEntry entry;
        entry.id = i < 3 ? ids[i] : 100 + i;
        entry.key = QStringLiteral("key %1").arg(i);
        entry.value = QStringLiteral("välue %1").arg(i);
        entry.notes = i == 0 ? Value() : Value(QStringLiteral("notes %1").arg(i));
        file.entries.push_back(entry);
    }
    file.notes = {LegacyNote{.id = 4, .status = QStringLiteral("Complete")},
                  LegacyNote{.id = 9, .status = Value()}};
    return file;
}

// Fifty entries show that converting every value still costs a single key derivation; the file
// must end up in the current format with its IDs, metadata and empty-text defaults kept.
TEST(SecurityServiceConversion, UnlockConvertsOlderFileDerivingTheKeyOnce) {
    Env env;
    LegacyFile file = sample_legacy_file(50);
    testing::write_legacy_file(env.path, file);
    env.database.initialize();
    ASSERT_TRUE(env.database.is_legacy_plaintext());

    // The derivation counter is global, so the test compares a difference; one derivation verifies
    // the password, and each value reuses the derived value key.
    const auto derivations = legacy_crypto::derivation_count();
    env.security.unlock(file.format.password);
    // One derivation for the verification, none per value.
    EXPECT_EQ(legacy_crypto::derivation_count() - derivations, 1U);

    EXPECT_TRUE(env.security.is_unlocked());
    EXPECT_FALSE(env.database.is_legacy_plaintext());
    ASSERT_TRUE(env.security.last_migration_backup().has_value());
    const fs::path safety = *env.security.last_migration_backup();
    EXPECT_TRUE(safety.filename().string().starts_with("lorvan_pre_sqlcipher_")) << safety;
    EXPECT_EQ(safety.extension(), ".db");
    // Both sample notes are valid under version 7, so no note is left behind.
    EXPECT_EQ(env.security.last_migration_notes_left(), 0);

    const QString pw = file.format.password;
    env.security.lock();
    EXPECT_EQ(metadata(env.path, pw, "schema_version"), "7");
    EXPECT_EQ(metadata(env.path, pw, "database_name"), "Family Vault");
    EXPECT_EQ(metadata(env.path, pw, "last_backup_at"), "2024-02-03 04:05:06");
    // The conversion drops the legacy salt, verifier and iteration entries from the metadata.
    EXPECT_TRUE(rows(env.path, pw,
                     "SELECT key FROM app_metadata WHERE key IN ('security_password_salt', "
                     "'security_password_verifier', 'security_kdf_iterations')")
                    .empty());
    const std::vector<Row> entries =
        rows(env.path, pw, "SELECT lv_ID, lv_key, lv_value, lv_notes FROM lorvan ORDER BY lv_ID");
    ASSERT_EQ(entries.size(), 50U);
    EXPECT_EQ(entries[0]["lv_ID"].to_int(), 3);
    EXPECT_EQ(entries[1]["lv_ID"].to_int(), 7);
    EXPECT_EQ(entries[2]["lv_ID"].to_int(), 12);
    EXPECT_EQ(entries[1]["lv_key"].to_text(), "key 1");
    EXPECT_EQ(entries[1]["lv_value"].to_text(), QString::fromUtf8("välue 1"));
    EXPECT_EQ(entries[0]["lv_notes"].to_text(), "");
    const std::vector<Row> notes =
        rows(env.path, pw, "SELECT ne_ID, ne_status FROM notes_events ORDER BY ne_ID");
    ASSERT_EQ(notes.size(), 2U);
    EXPECT_EQ(notes[0]["ne_ID"].to_int(), 4);
    EXPECT_EQ(notes[1]["ne_status"].to_text(), "");

    // The safety copy is the older file itself, sound and still encrypted value by value.
    Connection copy = Connection::open(safety, ConnectionKind::Plain);
    // The safety copy is opened without a key: it must still pass integrity_check and still hold
    // the prefixed, value-by-value encrypted text.
    EXPECT_EQ((*copy.fetch_one("PRAGMA integrity_check"))[0].to_text(), "ok");
    EXPECT_TRUE((*copy.fetch_one("SELECT lv_value FROM lorvan WHERE lv_ID = 7"))[0].to_text().startsWith(
        "lorvan:v1:"));
    copy.close();

    // The file is in the current format now, so this is an ordinary unlock, and it clears the
    // migration backup reported by the conversion.
    env.security.unlock(pw);  // a lock and unlock with the same password work afterwards
    EXPECT_FALSE(env.security.last_migration_backup().has_value());
}

TEST(SecurityServiceConversion, TamperedValueStopsWithNothingChangedAndKeysWiped) {
    Env env;
    LegacyFile file = sample_legacy_file();
    testing::write_legacy_file(env.path, file);
    {
        // Flip one character inside the base64 text of one value.
        Connection c = Connection::open(env.path, ConnectionKind::Plain);
        QString value = (*c.fetch_one("SELECT lv_value FROM lorvan WHERE lv_ID = 7"))[0].to_text();
        // Index 14 lies inside the base64 body, which starts at index 10; writing 'A', or 'B' when
        // it already is 'A', always changes the character.
        value[14] = value[14] == u'A' ? u'B' : u'A';
        c.execute("UPDATE lorvan SET lv_value = ? WHERE lv_ID = 7", {value});
        c.commit();
        c.close();
    }
    const QByteArray before = testing::file_bytes(env.path);

    // The observer records the size of each released secret buffer and whether all its bytes were
    // zero at release; the previous observer is put back once unlock returns or throws a
    // SecurityError.
    std::vector<std::pair<std::size_t, bool>> released;  // size, all zero
    const auto previous = SecretBuffer::set_release_observer([&](QByteArrayView bytes) {
        released.emplace_back(static_cast<std::size_t>(bytes.size()),
                              std::all_of(bytes.begin(), bytes.end(), [](char b) { return b == 0; }));
    });
    try {
        env.security.unlock(file.format.password);
        ADD_FAILURE() << "the conversion went through";
    } catch (const SecurityError& error) {
        EXPECT_STREQ(error.what(), "A legacy value could not be decrypted with this password.");
    }
    SecretBuffer::set_release_observer(previous);

    // The failed conversion must leave the file byte for byte as it was, no hidden files in the
    // data directory, no migration backup, and the service locked.
    EXPECT_EQ(testing::file_bytes(env.path), before);
    EXPECT_TRUE(hidden_files(env.dir.path()).empty());
    EXPECT_FALSE(env.security.last_migration_backup().has_value());
    EXPECT_FALSE(env.security.is_unlocked());
    // The 64-byte key material and the 32-byte value key were both released, and only as zeros.
    const auto released_as = [&](std::size_t size) {
        return std::count_if(released.begin(), released.end(),
                             [&](const auto& r) { return r.first == size; });
    };
    // Both the 64-byte key material and the 32-byte value key must have been released at least
    // once, and every release must have been all zeros.
    EXPECT_GE(released_as(64), 1);
    EXPECT_GE(released_as(32), 1);
    EXPECT_TRUE(std::all_of(released.begin(), released.end(), [](const auto& r) { return r.second; }));
}

// The password is checked before any conversion work, so the file stays identical and the
// directory holds nothing but lorvan.db.
TEST(SecurityServiceConversion, WrongPasswordConvertsNothing) {
    Env env;
    testing::write_legacy_file(env.path, sample_legacy_file());
    const QByteArray before = testing::file_bytes(env.path);
    try {
        env.security.unlock(OTHER_PASSWORD);
        FAIL();
    } catch (const InvalidPasswordError& error) {
        EXPECT_STREQ(error.what(), "The password is incorrect.");
    }
    EXPECT_EQ(testing::file_bytes(env.path), before);
    EXPECT_EQ(testing::list_dir(env.dir.path()), std::vector<std::string>{"lorvan.db"});
}

// A wrong current password refuses and leaves the file in the legacy format; the right one
// converts first, which sets a migration backup, and then re-keys to the new password.
TEST(SecurityServiceConversion, PasswordChangeOfOlderFileConvertsFirst) {
    Env env;
    const LegacyFile file = sample_legacy_file();
    testing::write_legacy_file(env.path, file);
    EXPECT_THROW(env.security.change_password(OTHER_PASSWORD, QStringLiteral("new password")),
                 InvalidPasswordError);
    EXPECT_TRUE(env.database.is_legacy_plaintext());

    env.security.change_password(file.format.password, QStringLiteral("new password"));
    EXPECT_TRUE(env.security.last_migration_backup().has_value());
    env.security.lock();
    EXPECT_EQ(rows(env.path, QStringLiteral("new password"), "SELECT lv_ID FROM lorvan").size(), 3U);
}

// Restoring a legacy backup over a configured store: a wrong password leaves the current store
// unlocked, and the right one returns a lorvan_pre_restore_ copy of the current store, still keyed
// with PASSWORD.
TEST(SecurityServiceConversion, RestoreOfOlderBackup) {
    Env env;
    env.security.set_password(PASSWORD);
    const LegacyFile file = sample_legacy_file();
    const fs::path old_backup = env.dir / "old backup.db";
    testing::write_legacy_file(old_backup, file);
    const QByteArray backup_bytes = testing::file_bytes(old_backup);

    EXPECT_THROW(env.security.restore_backup(old_backup, OTHER_PASSWORD), InvalidPasswordError);
    EXPECT_TRUE(env.security.is_unlocked());

    const std::optional<fs::path> safety = env.security.restore_backup(old_backup, file.format.password);
    ASSERT_TRUE(safety.has_value());
    EXPECT_TRUE(safety->filename().string().starts_with("lorvan_pre_restore_"));
    EXPECT_EQ(metadata(*safety, PASSWORD, "schema_version"), "7");
    // The backup file itself stays untouched; afterwards the store unlocks with the backup's
    // password, not the one it had before.
    EXPECT_EQ(testing::file_bytes(old_backup), backup_bytes);
    EXPECT_FALSE(env.security.last_migration_backup().has_value());
    env.security.lock();
    env.security.unlock(file.format.password);
    EXPECT_EQ(env.database.fetch_all("SELECT lv_ID FROM lorvan").size(), 3U);
}

TEST(SecurityServiceConversion, RestoreCountsWhatTheOlderBackupKeeps) {
    Env env;
    env.security.set_password(PASSWORD);
    const fs::path current_backup = env.database.backup(env.dir / "current backup.db");
    LegacyFile file = sample_legacy_file();
    // Status 'Done' is cleared, a blank event note cannot be kept and is left out, and a NULL
    // status loses nothing, so one note is left and one status cleared.
    file.notes = {LegacyNote{.id = 1, .status = QStringLiteral("Done")},   // cleared
                  LegacyNote{.id = 2, .event_note = QStringLiteral(" ")},  // refused
                  LegacyNote{.id = 3, .status = Value()}};                 // no status: nothing lost
    testing::write_legacy_file(env.dir / "old backup.db", file);

    env.security.restore_backup(env.dir / "old backup.db", file.format.password);
    EXPECT_EQ(env.security.last_restore_notes_left(), 1);
    EXPECT_EQ(env.security.last_restore_statuses_cleared(), 1);

    // A current-format backup converts nothing.
    env.security.restore_backup(current_backup, PASSWORD);
    EXPECT_EQ(env.security.last_restore_notes_left(), 0);
    EXPECT_EQ(env.security.last_restore_statuses_cleared(), 0);
}

// ---------------------------------------------------------------- failures that are not a wrong password

void cut_in_half(const fs::path& path) { fs::resize_file(path, fs::file_size(path) / 2 / 4096 * 4096); }

// Entries enough that re-keying them cannot hold every changed page in memory until its commit.
void add_pages_beyond_the_cache(Database& database) {
    database.connect([](Connection& c) {
        // 5000 rows with 900-character values make roughly 4.5 million characters, enough pages
        // that the re-key has to write some of them before it commits.
        for (int i = 0; i < 5000; ++i) {
            c.execute(
                QStringLiteral("INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value)\n"
                               "VALUES ('Bank', 'Login', ?, ?)"),
                {QStringLiteral("key %1").arg(i), QString(900, u'v')});
        }
    });
}

// Only a key that fails to decrypt the file counts as a wrong password; any other failure must
// arrive as the base SecurityError carrying the store's own message, with the store's
// DatabaseError as its cause.
TEST(SecurityServiceErrors, OnlyAKeyThatDoesNotDecryptTheFileIsAWrongPassword) {
    struct Case {
        const char* name;
        std::function<void(Env&)> act;
        const char* sentence;
        bool wrong_password;    // InvalidPasswordError; otherwise a SecurityError of the base kind
        bool opens_afterwards;  // the active file still unlocks with its password
    };
    const auto copy_of = [](Env& env) { return env.database.backup(env.dir / "copy.db"); };
    const std::vector<Case> cases = {
        {"unlock, writes fail",
         [](Env& env) {
             env.security.lock();
             // The guard lives until the end of the lambda, so the unlock below runs while it is
             // in force.
             testing::WritesFailPast full(0);
             env.security.unlock(PASSWORD);
         },
         "disk I/O error", false, true},
        {"unlock, a damaged page after the first",
         [](Env& env) {
             env.security.lock();
             // Page 3 is damaged while the first page stays sound, so the key is accepted and the
             // failure is the cipher integrity check; the damaged active file can no longer be
             // unlocked afterwards.
             testing::damage_page(env.path, 3);
             env.security.unlock(PASSWORD);
         },
         "The encrypted database failed its cipher integrity check.", false, false},
        {"unlock, file cut short",
         [](Env& env) {
             env.security.lock();
             cut_in_half(env.path);
             env.security.unlock(PASSWORD);
         },
         "database disk image is malformed", false, false},
        {"change password, writes fail at the re-key's commit",
         [](Env& env) {
             // Checkpoints the store first, so the writes that then fail belong to the re-key.
             DatabaseTestAccess::checkpoint_active_database(env.database);
             testing::WritesFailPast full(0);
             env.security.change_password(PASSWORD, OTHER_PASSWORD);
         },
         "disk I/O error", false, true},
        {"change password, writes fail while re-keying and are rolled back",
         [](Env& env) {
             add_pages_beyond_the_cache(env.database);
             DatabaseTestAccess::checkpoint_active_database(env.database);
             // The re-key's log passes 32 KiB after a few pages, long before its commit; the
             // shared-memory file that the unlock after it needs still fits.
             testing::WritesFailPast full(32768);
             env.security.change_password(PASSWORD, OTHER_PASSWORD);
         },
         "The re-encrypted database failed its integrity check.", false, true},
        {"change password, a damaged page after the first",
         [](Env& env) {
             env.security.lock();
             testing::damage_page(env.path, 3);
             env.security.change_password(PASSWORD, OTHER_PASSWORD);
         },
         "The encrypted database failed its cipher integrity check.", false, false},
        {"restore, writes fail",
         [&](Env& env) {
             const fs::path copy = copy_of(env);
             testing::WritesFailPast full(0);
             env.security.restore_backup(copy, PASSWORD);
         },
         "disk I/O error", false, true},
        {"restore, a damaged page after the first",
         [&](Env& env) {
             const fs::path copy = copy_of(env);
             testing::damage_page(copy, 3);
             env.security.restore_backup(copy, PASSWORD);
         },
         "The encrypted database failed its cipher integrity check.", false, true},
        {"restore, backup cut short",
         [&](Env& env) {
             const fs::path copy = copy_of(env);
             cut_in_half(copy);
             env.security.restore_backup(copy, PASSWORD);
         },
         "database disk image is malformed", false, true},
        {"restore, not a database",
         [](Env& env) {
             // 8192 bytes that are no database at all read the same as a wrong key, so this case
             // alone is an InvalidPasswordError.
             testing::write_file(env.dir / "noise.db", std::string(8192, 'x'));
             env.security.restore_backup(env.dir / "noise.db", PASSWORD);
         },
         "The backup password is incorrect or the backup is invalid.", true, true},
    };
    // Each case starts from a fresh store with PASSWORD set; SCOPED_TRACE names the case in any
    // failure message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        env.security.set_password(PASSWORD);
        try {
            c.act(env);
            ADD_FAILURE() << "nothing raised";
        } catch (const SecurityError& error) {
            EXPECT_STREQ(error.what(), c.sentence);
            if (c.wrong_password) {
                EXPECT_TRUE(is<InvalidPasswordError>(error)) << typeid(error).name();
            } else {
                // typeid must match exactly, so a subclass such as InvalidPasswordError fails this
                // check.
                EXPECT_EQ(typeid(error), typeid(SecurityError)) << typeid(error).name();
            }
            // The store's own error travels along as the cause.
            try {
                std::rethrow_exception(error.cause());
            } catch (const sqlcipher::DatabaseError& cause) {
                // For a wrong password the cause keeps the store's own text, which differs from
                // the sentence, so only the other cases compare the two.
                if (!c.wrong_password) {
                    EXPECT_STREQ(cause.what(), c.sentence);
                }
            } catch (...) {
                ADD_FAILURE() << "the cause is not the store's database error";
            }
        }
        // Where the active file survives, it must still lock and unlock with PASSWORD after the
        // failure.
        if (c.opens_afterwards) {
            env.security.lock();
            EXPECT_NO_THROW(env.security.unlock(PASSWORD));
        }
    }
}

// ---------------------------------------------------------------- keys

// Every SQL text that a connection opened while the log lives runs, also with its bound values.
class StatementLog {
public:
    // Registers `watch` as an auto-extension, so every SQLite connection opened while the log
    // exists gets statement tracing; the destructor unregisters it and clears the shared static
    // list, so only one log should be alive at a time.
    StatementLog() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&watch)); }
    ~StatementLog() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&watch));
        texts().clear();
    }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    static std::vector<std::string>& texts() {
        static std::vector<std::string> all;
        return all;
    }

private:
    // Runs as each new connection opens and installs the statement trace on it; a nonzero result
    // would make that open fail.
    static int watch(sqlite3* db, const char**, const sqlite3_api_routines*) {
        return sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &record, nullptr);
    }
    // For SQLITE_TRACE_STMT the text argument is the unexpanded SQL; the expanded form also
    // records bound parameter values, so a password passed as a bound value would be caught too;
    // the expanded copy is allocated by SQLite and must be freed with sqlite3_free.
    static int record(unsigned, void*, void* statement, void* text) {
        texts().emplace_back(static_cast<const char*>(text));
        if (char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
            texts().emplace_back(expanded);
            sqlite3_free(expanded);
        }
        return 0;
    }
};

// Runs every path that handles a password (set, unlock, change, restore) and then checks the UTF-8
// form of both passwords against every statement logged.
TEST(SecurityServiceKeys, NoStatementEverHoldsAPassword) {
    const QString first = QString::fromUtf8("first pässword");
    const QString second = QString::fromUtf8("second pässword");
    StatementLog log;
    Env env;
    env.security.set_password(first);
    env.security.lock();
    env.security.unlock(first);
    env.security.change_password(first, second);
    const fs::path copy = env.database.backup(env.dir / "copy.db");
    env.security.restore_backup(copy, second);
    env.security.lock();

    // Finding the service's own cipher_log_level statement shows that the log really captured the
    // service's connections, so an empty log cannot pass the check below.
    ASSERT_NE(std::find(log.texts().begin(), log.texts().end(), "PRAGMA cipher_log_level = NONE"),
              log.texts().end());
    for (const std::string& text : log.texts()) {
        for (const QString& password : {first, second}) {
            EXPECT_EQ(text.find(password.toStdString()), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace lorvan
