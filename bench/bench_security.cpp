// Costs of converting and backing up against the bare libraries doing the same work.
//
// ConversionVsBare: SecurityService::unlock of an older-format file of N entries (iteration count
//   100,000), which verifies the password, takes the safety copy and converts the file, against a
//   bare run of the same work: one PBKDF2-HMAC-SHA256 at that count, the 3 x N AES-GCM
//   decryptions of the stored values, the integrity check of the older file, a keyed create of the
//   new file, one bulk insert transaction of N rows, the validation of the new file, and the final
//   keyed open with its two validations. Goal: ratio <= 1.5.
// BackupVsBare: Database::backup of an unlocked database of N entries against a bare
//   sqlite3_backup from an open keyed connection into a new keyed file plus one validation of the
//   copy. Goal: ratio <= 1.3.
// Each iteration times both sides back to back; the reported time is the program's, and the
// counters give both figures in ms and their ratio.

#include "legacy_fixture.h"
#include "schema.h"
#include "security_service.h"
#include "sqlite_helper.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include "support/bare_sqlite.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace {

using lorvan::bench::bare_run;
using lorvan::bench::check;

namespace fs = std::filesystem;
using lorvan::Database;
using lorvan::SecurityService;
using Clock = std::chrono::steady_clock;

// The same password keys the older file, the bare keyed opens and create_encrypted.
const QString PASSWORD = QStringLiteral("benchmark password");
// Written into the older file's format and also used for the bare PBKDF2, so both sides derive the
// key at the same cost.
constexpr int LEGACY_ITERATIONS = 100000;

QTemporaryDir& work_directory() {
    // A function-local static lives until exit, when the directory and its files are removed.
    static QTemporaryDir dir;
    return dir;
}

fs::path file_in_work(const std::string& name) {
    return fs::path(work_directory().path().toStdString()) / name;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Counters are per-iteration means. The ratio of the totals equals the ratio of the means: 3,000
// ms against 2,400 ms over 3 iterations gives 1,000 and 800 ms and a ratio of 1.25.
void report(benchmark::State& state, double program_ms, double bare_ms) {
    const double n = static_cast<double>(state.iterations());
    state.counters["program_ms"] = program_ms / n;
    state.counters["bare_ms"] = bare_ms / n;
    state.counters["ratio"] = program_ms / bare_ms;
}

sqlite3* bare_open(const fs::path& path, bool keyed, int flags = SQLITE_OPEN_READWRITE) {
    // An unkeyed open passes an empty QString instead of the password.
    return lorvan::bench::bare_open(path, keyed ? PASSWORD : QString(), flags);
}

void bare_validate(sqlite3* db) {
    // The cipher-level check runs first, then SQLite's own integrity check.
    bare_run(db, "PRAGMA cipher_integrity_check");
    bare_run(db, "PRAGMA integrity_check");
}

// ---------------------------------------------------------------- conversion

lorvan::testing::LegacyFile legacy_file(int count) {
    lorvan::testing::LegacyFile file;
    file.format.password = PASSWORD;
    file.format.iterations = LEGACY_ITERATIONS;
    file.entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        lorvan::testing::LegacyEntry entry;
        // IDs run 1 to count. The modulo values 17 and 131 spread the entries over that many main
        // categories and sub-categories.
        entry.id = i + 1;
        entry.main_category = QStringLiteral("Entity %1").arg(i % 17);
        entry.subcategory1 = QStringLiteral("Category %1").arg(i % 131);
        entry.key = QStringLiteral("key-%1").arg(i);
        entry.value = QStringLiteral("value number %1 with some text").arg(i);
        entry.notes = QStringLiteral("a note on entry %1").arg(i);
        file.entries.push_back(entry);
    }
    return file;
}

// The older file of `count` entries, written once per size.
fs::path legacy_source(int count) {
    // Caches one file per size for the whole process, so the slow write with its key derivation
    // happens once.
    static std::map<int, fs::path> files;
    if (const auto found = files.find(count); found != files.end()) return found->second;
    const fs::path path = file_in_work("legacy_" + std::to_string(count) + ".db");
    lorvan::testing::write_legacy_file(path, legacy_file(count));
    files.emplace(count, path);
    return path;
}

QByteArray base64url_decode(const QByteArray& text) {
    return QByteArray::fromBase64(text, QByteArray::Base64UrlEncoding);
}

QByteArray bare_decrypt(EVP_CIPHER_CTX* context, const unsigned char* key, const QByteArray& stored) {
    // The first 10 characters are skipped, and the rest is decoded as base64url. The payload is a
    // 12-byte nonce, the ciphertext and a 16-byte tag, hence 28: a 60-byte payload holds 32 bytes
    // of ciphertext.
    const QByteArray payload = base64url_decode(stored.mid(10));
    const auto* bytes = reinterpret_cast<const unsigned char*>(payload.constData());
    const int cipher_size = static_cast<int>(payload.size()) - 28;
    QByteArray plain(cipher_size, Qt::Uninitialized);
    int length = 0;
    // Passed as additional authenticated data before the ciphertext; decryption fails unless it
    // matches.
    static const unsigned char aad[] = {'l', 'o', 'r', 'v', 'a', 'n', '-', 'v', '1'};
    // Init resets the shared context for each value. GCM has no padding, so Final writes nothing
    // more. It fails when the tag does not verify, and that failure throws.
    if (EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key, bytes) != 1 ||
        EVP_DecryptUpdate(context, nullptr, &length, aad, sizeof aad) != 1 ||
        EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &length, bytes + 12,
                          cipher_size) != 1 ||
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16,
                            const_cast<unsigned char*>(bytes + 12 + cipher_size)) != 1 ||
        EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + length, &length) != 1) {
        throw std::runtime_error("bare decryption failed");
    }
    return plain;
}

void bare_conversion(const fs::path& source, const fs::path& target) {
    // The key, once.
    const QByteArray password = PASSWORD.toUtf8();
    // A default-constructed LegacyFormat supplies the salt; legacy_file sets only the password and
    // the iteration count.
    const QByteArray salt = lorvan::testing::LegacyFormat{}.salt;
    // 64 bytes are derived, but AES-256 reads only the first 32.
    unsigned char key_material[64];
    PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()),
                      LEGACY_ITERATIONS, EVP_sha256(), 64, key_material);

    // The older file: its integrity check and its rows.
    sqlite3* legacy = bare_open(source, false, SQLITE_OPEN_READONLY);
    bare_run(legacy, "PRAGMA integrity_check");
    // The new file is created keyed, as the program's converted file is.
    sqlite3* created = bare_open(target, true, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The same layout, triggers included: they run for every inserted row.
    check(sqlite3_exec(created, lorvan::SCHEMA.toUtf8().constData(), nullptr, nullptr, nullptr), created,
          "schema");
    // All N inserts and the validation run inside one transaction, committed only after the check.
    bare_run(created, "BEGIN");
    sqlite3_stmt* select = nullptr;
    check(sqlite3_prepare_v2(legacy, "SELECT * FROM lorvan ORDER BY lv_ID", -1, &select, nullptr), legacy,
          "select");
    sqlite3_stmt* insert = nullptr;
    // Eleven placeholders match the eleven columns of SELECT *, in the same order.
    check(sqlite3_prepare_v2(created, "INSERT INTO lorvan VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1,
                             &insert, nullptr),
          created, "insert");
    // One context serves all 3 x N decryptions.
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int column = 0; column < 11; ++column) {
            // Columns 5 to 7 hold encrypted values, so there are three decryptions per row.
            if (column >= 5 && column <= 7) {
                const QByteArray stored(reinterpret_cast<const char*>(sqlite3_column_text(select, column)),
                                        sqlite3_column_bytes(select, column));
                const QByteArray plain = bare_decrypt(context, key_material, stored);
                // SQLITE_TRANSIENT makes SQLite copy the text, since plain is freed at the end of
                // this loop pass.
                sqlite3_bind_text(insert, column + 1, plain.constData(), static_cast<int>(plain.size()),
                                  SQLITE_TRANSIENT);
            } else {
                // The other columns are copied with their stored types.
                sqlite3_bind_value(insert, column + 1, sqlite3_column_value(select, column));
            }
        }
        check(sqlite3_step(insert), created, "step");
        // Reset lets the same statement serve the next row. All eleven bindings are replaced each
        // time.
        sqlite3_reset(insert);
    }
    EVP_CIPHER_CTX_free(context);
    sqlite3_finalize(select);
    sqlite3_finalize(insert);
    sqlite3_close_v2(legacy);
    // Validates the new file before its rows are committed.
    bare_validate(created);
    bare_run(created, "COMMIT");
    sqlite3_close_v2(created);

    // The final unlock: a keyed open, its first read and two validations.
    sqlite3* reopened = bare_open(target, true);
    // The first read forces the key to be applied, as a real unlock does.
    bare_run(reopened, "SELECT COUNT(*) FROM sqlite_master");
    bare_validate(reopened);
    // Run twice to match the two validations of the program's final open.
    bare_validate(reopened);
    sqlite3_close_v2(reopened);
}

void remove_all_but(const fs::path& dir, const fs::path& keep) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Passing an empty keep path matches no entry, so every file in the directory is removed.
        if (entry.path() != keep) fs::remove(entry.path());
    }
}

void ConversionVsBare(benchmark::State& state) {
    const fs::path source = legacy_source(static_cast<int>(state.range(0)));
    const fs::path run_dir = file_in_work("conversion");
    fs::create_directories(run_dir);
    const fs::path active = run_dir / "lorvan.db";
    double program_ms = 0;
    double bare_ms = 0;
    for (auto _ : state) {
        // Starts the bare side on a new file each iteration.
        remove_all_but(run_dir, {});
        auto start = Clock::now();
        bare_conversion(source, run_dir / "bare.db");
        const auto bare_time = Clock::now() - start;

        // copy_file fails when the target exists, so the directory is cleared before the older
        // file is copied in.
        remove_all_but(run_dir, {});
        fs::copy_file(source, active);
        Database database(active);
        // Both objects are built before the clock starts; only unlock is timed.
        SecurityService security(database);
        start = Clock::now();
        security.unlock(PASSWORD);
        const auto program_time = Clock::now() - start;
        // Locking closes the file, so the next iteration can remove it.
        database.lock();

        bare_ms += ms(bare_time);
        program_ms += ms(program_time);
        // The reported time is the program's; the bare time appears only in the counters.
        state.SetIterationTime(std::chrono::duration<double>(program_time).count());
    }
    remove_all_but(run_dir, {});
    report(state, program_ms, bare_ms);
}

// ---------------------------------------------------------------- backup

// An unlocked store over a file of `count` entries.
fs::path encrypted_source(int count) {
    const fs::path path = file_in_work("backup_source_" + std::to_string(count) + ".db");
    // Reused if it already exists in the work directory, so the slow fill runs once per size.
    if (fs::exists(path)) return path;
    Database database(path);
    database.create_encrypted(PASSWORD);
    database.connect([&](lorvan::Connection& c) {
        for (int i = 0; i < count; ++i) {
            c.execute(
                QStringLiteral("INSERT INTO lorvan (lv_mainCategory, lv_subCategory1, lv_key, lv_value, "
                               "lv_notes) VALUES (?, ?, ?, ?, ?)"),
                {QStringLiteral("Entity %1").arg(i % 17), QStringLiteral("Category %1").arg(i % 131),
                 QStringLiteral("key-%1").arg(i), QStringLiteral("value number %1 with some text").arg(i),
                 QStringLiteral("a note")});
        }
    });
    // Locked again because BackupVsBare opens and unlocks the file on its own.
    database.lock();
    return path;
}

void BackupVsBare(benchmark::State& state) {
    const fs::path source = encrypted_source(static_cast<int>(state.range(0)));
    const fs::path out_dir = file_in_work("backups");
    fs::create_directories(out_dir);
    Database database(source);
    // Unlocked once, before the loop, so the timing covers only backup.
    database.unlock(PASSWORD);
    sqlite3* bare_source = bare_open(source, true);
    // A first read applies the key before timing, so no iteration pays for opening the source.
    bare_run(bare_source, "SELECT COUNT(*) FROM sqlite_master");
    double program_ms = 0;
    double bare_ms = 0;
    for (auto _ : state) {
        // Clears both copies, so each side writes a new file every iteration.
        remove_all_but(out_dir, {});
        auto start = Clock::now();
        sqlite3* target = bare_open(out_dir / "bare.db", true, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", bare_source, "main");
        // sqlite3_backup_init reports its error on the target connection.
        if (backup == nullptr) throw std::runtime_error(sqlite3_errmsg(target));
        // A page count of -1 copies the whole database in one step.
        check(sqlite3_backup_step(backup, -1), target, "backup step");
        check(sqlite3_backup_finish(backup), target, "backup finish");
        // One validation of the copy, as the header describes for the bare side.
        bare_validate(target);
        sqlite3_close_v2(target);
        const auto bare_time = Clock::now() - start;

        start = Clock::now();
        database.backup(out_dir / "program.db");
        const auto program_time = Clock::now() - start;

        bare_ms += ms(bare_time);
        program_ms += ms(program_time);
        state.SetIterationTime(std::chrono::duration<double>(program_time).count());
    }
    sqlite3_close_v2(bare_source);
    database.lock();
    remove_all_but(out_dir, {});
    report(state, program_ms, bare_ms);
}

// Three iterations each, since one conversion includes a 100,000-round key derivation on both
// sides.
BENCHMARK(ConversionVsBare)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BackupVsBare)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
