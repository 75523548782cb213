// Crash consistency of the file operations. A child process runs one operation on a small database
// in its own data directory and is killed with SIGKILL at a random moment during it; the data
// directory is then opened the way the next start opens it, and must hold every committed row
// under the old or the new password, with nothing half-done.
//
// LORVAN_CRASH_KILLS sets the kills per operation (default 3) for a longer run; LORVAN_CRASH_SEED
// repeats the random choices of an earlier run (the kill moments still depend on timing).

#include "app_paths.h"
#include "file_ops.h"
#include "legacy_fixture.h"
#include "lorvan_repository.h"
#include "lorvan_service.h"
#include "notes_events_repository.h"
#include "notes_events_service.h"
#include "security_service.h"
#include "sqlite_helper.h"
#include "store_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace lorvan {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::TempDir;

const QString PASSWORD = QStringLiteral("correct horse battery");
const QString NEW_PASSWORD = QStringLiteral("new horse battery staple");
const QString BACKUP_PASSWORD = QStringLiteral("backup password");
const testing::LegacyFormat LEGACY_FORMAT;

constexpr int ENTRIES = 20;
constexpr int NOTES = 5;
constexpr int BATCH = 200;

// The store, its services and the active file, as start-up builds them for a data directory.
struct Started {
    explicit Started(const fs::path& data) : database(get_active_database_path(data)) {
        database.initialize();
    }

    Database database;
    SecurityService security{database};
    LorvanRepository lorvan_repository{database};
    LorvanService lorvan_service{lorvan_repository, security};
    NotesEventsRepository notes_repository{database};
    NotesEventsService notes_service{notes_repository, security};
};

QString numbered(const char* prefix, int i) {
    return QString::fromUtf8(prefix) + QStringLiteral("-%1").arg(i, 3, 10, QLatin1Char('0'));
}

std::vector<LorvanRecord> entry_batch(const char* prefix, int count) {
    std::vector<LorvanRecord> records;
    for (int i = 0; i < count; ++i) {
        records.push_back(
            LorvanRecord{i + 1, "Bank", "Main", "", "", numbered(prefix, i), "v", "", "", "", ""});
    }
    return records;
}

std::vector<NoteEventRecord> note_batch(const char* prefix, int count) {
    std::vector<NoteEventRecord> records;
    for (int i = 0; i < count; ++i) {
        records.push_back(
            NoteEventRecord{i + 1, "2024-01-02 03:04:05", "Work", "", numbered(prefix, i), "", ""});
    }
    return records;
}

// What a database holds: its password, its entry keys and its note texts, both sorted.
struct Contents {
    QString password;
    QStringList keys;
    QStringList notes;

    bool operator==(const Contents&) const = default;
};

Contents contents(const QString& password, const char* entry_prefix, int entries, const char* note_prefix,
                  int notes) {
    Contents c{password, {}, {}};
    for (int i = 0; i < entries; ++i) c.keys.append(numbered(entry_prefix, i));
    for (int i = 0; i < notes; ++i) c.notes.append(numbered(note_prefix, i));
    c.keys.sort();
    c.notes.sort();
    return c;
}

const Contents BASE = contents(PASSWORD, "entry", ENTRIES, "note", NOTES);
const Contents RESTORED = contents(BACKUP_PASSWORD, "restored", 7, "restored note", 3);
const Contents LEGACY = contents(LEGACY_FORMAT.password, "legacy", 9, "legacy note", 4);

Contents with_batches(Contents c, int entries, int notes) {
    for (int i = 0; i < entries; ++i) c.keys.append(numbered("imported", i));
    for (int i = 0; i < notes; ++i) c.notes.append(numbered("imported note", i));
    c.keys.sort();
    c.notes.sort();
    return c;
}

QStringList texts(const std::vector<Row>& rows) {
    QStringList list;
    for (const Row& row : rows) list.append(row[0].to_text());
    return list;
}

std::string describe(const Contents& c) {
    return std::to_string(c.keys.size()) + " entries and " + std::to_string(c.notes.size()) + " notes";
}

// ---------------------------------------------------------------- building the starting files

fs::path data_of(const fs::path& root) { return root / "data"; }

// An encrypted database at `path` holding `c`, left locked.
void make_database(const fs::path& path, const Contents& c, const char* entry_prefix,
                   const char* note_prefix) {
    Database database(path);
    SecurityService security(database);
    security.set_password(c.password);
    LorvanRepository lorvan_repository(database);
    LorvanService lorvan_service(lorvan_repository, security);
    NotesEventsRepository notes_repository(database);
    NotesEventsService notes_service(notes_repository, security);
    lorvan_service.import_entries(
        lorvan_service.preview_import(entry_batch(entry_prefix, static_cast<int>(c.keys.size()))),
        SkipDuplicates::No);
    notes_service.import_entries(
        notes_service.preview_import(note_batch(note_prefix, static_cast<int>(c.notes.size()))),
        SkipDuplicates::No);
    security.lock();
}

void make_active(const fs::path& root) {
    fs::create_directories(data_of(root));
    make_database(data_of(root) / "lorvan.db", BASE, "entry", "note");
}

void make_legacy(const fs::path& path) {
    testing::LegacyFile file;
    file.format = LEGACY_FORMAT;
    for (int i = 0; i < static_cast<int>(LEGACY.keys.size()); ++i) {
        testing::LegacyEntry entry;
        entry.key = numbered("legacy", i);
        file.entries.push_back(entry);
    }
    for (int i = 0; i < static_cast<int>(LEGACY.notes.size()); ++i) {
        testing::LegacyNote note;
        note.event_note = numbered("legacy note", i);
        file.notes.push_back(note);
    }
    fs::create_directories(path.parent_path());
    testing::write_legacy_file(path, file);
}

void remember(const fs::path& path) { remember_active_database(path); }

// ---------------------------------------------------------------- the operations

using Ready = std::function<void()>;

struct Operation {
    const char* name;
    // Builds the starting files under the root (in the test process).
    std::function<void(const fs::path& root)> prepare;
    // Runs in the child: sets up, calls ready() right before the operation, runs it.
    std::function<void(Started& s, const fs::path& root, const Ready& ready)> run;
    // The states the data directory may be found in afterwards.
    std::vector<Contents> accepted;
    // Whether finding no database at all is one of them.
    bool may_be_empty = false;
    // A further check of the files after a kill; the problem found, or "".
    std::function<std::string(const fs::path& root)> check_files = {};
};

std::string read_database(Started& s, const QString& password, Contents* found) {
    try {
        s.security.unlock(password);
    } catch (const InvalidPasswordError&) {
        return "wrong password";
    }
    found->password = password;
    found->keys = texts(s.database.fetch_all("SELECT lv_key FROM lorvan ORDER BY lv_key"));
    found->notes = texts(s.database.fetch_all("SELECT ne_eventNote FROM notes_events ORDER BY ne_eventNote"));
    s.security.lock();
    return {};
}

// The backup at its destination, when there is one, is complete.
std::string check_backup_file(const fs::path& root) {
    const fs::path backup = root / "backups" / "nightly.db";
    if (!fs::exists(backup)) return {};
    Connection connection = testing::open_keyed(backup, PASSWORD);
    Contents found{
        PASSWORD, texts(connection.fetch_all("SELECT lv_key FROM lorvan ORDER BY lv_key")),
        texts(connection.fetch_all("SELECT ne_eventNote FROM notes_events ORDER BY ne_eventNote"))};
    connection.close();
    return found == BASE ? std::string() : "the backup holds " + describe(found);
}

// Every safety copy of an older-format file is a sound plain copy of it.
std::string check_safety_copies(const fs::path& root) {
    for (const std::string& name : testing::list_dir(data_of(root))) {
        if (!name.starts_with("lorvan_pre_sqlcipher_")) continue;
        try {
            Connection connection = Connection::open(data_of(root) / name, ConnectionKind::Plain);
            const QString integrity = connection.fetch_one("PRAGMA integrity_check")->at(0).to_text();
            const std::int64_t entries = connection.fetch_one("SELECT COUNT(*) FROM lorvan")->at(0).to_int();
            connection.close();
            if (integrity != "ok" || entries != LEGACY.keys.size()) {
                return "the safety copy " + name + " is incomplete";
            }
        } catch (const std::exception& error) {
            return "the safety copy " + name + " cannot be read: " + error.what();
        }
    }
    return {};
}

std::vector<Operation> operations() {
    const auto unlocked = [](void (*body)(Started&, const fs::path&)) {
        return [body](Started& s, const fs::path& root, const Ready& ready) {
            s.security.unlock(PASSWORD);
            ready();
            body(s, root);
        };
    };
    return {
        {"Backup",
         make_active,
         unlocked([](Started& s, const fs::path& root) {
             s.database.backup(root / "backups" / "nightly.db");
             s.database.record_successful_backup();
         }),
         {BASE},
         false,
         check_backup_file},
        {"RestoreEncryptedBackup",
         [](const fs::path& root) {
             make_active(root);
             fs::create_directories(root / "sources");
             make_database(root / "sources" / "backup.db", RESTORED, "restored", "restored note");
         },
         unlocked([](Started& s, const fs::path& root) {
             s.security.restore_backup(root / "sources" / "backup.db", BACKUP_PASSWORD);
         }),
         {BASE, RESTORED}},
        {"RestoreOlderFormatBackup",
         [](const fs::path& root) {
             make_active(root);
             make_legacy(root / "sources" / "legacy.db");
         },
         unlocked([](Started& s, const fs::path& root) {
             s.security.restore_backup(root / "sources" / "legacy.db", LEGACY_FORMAT.password);
         }),
         {BASE, LEGACY}},
        {"Reset",
         make_active,
         unlocked([](Started& s, const fs::path&) { s.database.reset(); }),
         {BASE},
         true},
        {"ChangePassword",
         make_active,
         unlocked([](Started& s, const fs::path&) { s.security.change_password(PASSWORD, NEW_PASSWORD); }),
         {BASE, Contents{NEW_PASSWORD, BASE.keys, BASE.notes}}},
        {"Rename",
         make_active,
         unlocked([](Started& s, const fs::path&) {
             s.database.update_identity("Family Records", RenameFile::Yes, remember);
         }),
         {BASE}},
        {"SecondRename",
         [](const fs::path& root) {
             make_active(root);
             Started s(data_of(root));
             s.security.unlock(PASSWORD);
             s.database.update_identity("Family Records", RenameFile::Yes, [&](const fs::path& path) {
                 remember_active_database(path, data_of(root));
             });
             s.security.lock();
         },
         unlocked([](Started& s, const fs::path&) {
             s.database.update_identity("Household Papers", RenameFile::Yes, remember);
         }),
         {BASE}},
        {"OlderFormatConversion",
         [](const fs::path& root) { make_legacy(data_of(root) / "lorvan.db"); },
         [](Started& s, const fs::path&, const Ready& ready) {
             ready();
             s.security.unlock(LEGACY_FORMAT.password);
         },
         {LEGACY},
         false,
         check_safety_copies},
        {"EntryImport",
         make_active,
         [](Started& s, const fs::path&, const Ready& ready) {
             s.security.unlock(PASSWORD);
             const ImportPreview preview = s.lorvan_service.preview_import(entry_batch("imported", BATCH));
             ready();
             s.lorvan_service.import_entries(preview, SkipDuplicates::No);
         },
         {BASE, with_batches(BASE, BATCH, 0)}},
        {"NoteImport",
         make_active,
         [](Started& s, const fs::path&, const Ready& ready) {
             s.security.unlock(PASSWORD);
             const NoteEventImportPreview preview =
                 s.notes_service.preview_import(note_batch("imported note", BATCH));
             ready();
             s.notes_service.import_entries(preview, SkipDuplicates::No);
         },
         {BASE, with_batches(BASE, 0, BATCH)}},
    };
}

// ---------------------------------------------------------------- one run

// What the parent learns of one child.
struct ChildRun {
    std::string problem;     // "" when the child did what it should
    bool completed = false;  // the operation returned before any kill
    double seconds = 0;      // how long it took, when it completed
};

bool read_exactly(int fd, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Runs the operation in a child process on the files under `root`. The child reports through a
// pipe when the operation begins and, if it gets that far, how long the operation took. With a
// delay, a timer of the child's own sends it SIGKILL that long after the operation began: no
// wake-up of another process lies between, so even an operation of a millisecond can be hit.
ChildRun run_child(const Operation& op, const fs::path& root, std::optional<double> delay) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {"pipe failed"};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return {"fork failed"};
    if (pid == 0) {
        // The child does store work only and leaves by _exit, past every destructor and handler of
        // the test program.
        ::close(pipe_fds[0]);
        const auto send = [&](const void* data, std::size_t size) {
            if (::write(pipe_fds[1], data, size) != static_cast<ssize_t>(size)) ::_exit(3);
        };
        try {
            ::setenv(DATA_DIR_ENV, data_of(root).c_str(), 1);
            initialize_app_paths();
            Started s(app_paths().DATA_DIRECTORY);
            Clock::time_point began;
            op.run(s, root, [&] {
                send("r", 1);
                if (delay) {
                    sigevent event{};
                    event.sigev_notify = SIGEV_SIGNAL;
                    event.sigev_signo = SIGKILL;
                    timer_t timer;
                    const auto nanoseconds = static_cast<long long>(*delay * 1e9) + 1;
                    itimerspec when{};
                    when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
                    when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
                    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0 ||
                        ::timer_settime(timer, 0, &when, nullptr) != 0) {
                        ::_exit(4);
                    }
                }
                began = Clock::now();
            });
            const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
            send("d", 1);
            send(&seconds, sizeof seconds);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s failed in the child: %s\n", op.name, error.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    char mark = 0;
    const bool began = read_exactly(pipe_fds[0], &mark, 1);
    ChildRun run;
    run.completed = began && read_exactly(pipe_fds[0], &mark, 1) &&
                    read_exactly(pipe_fds[0], &run.seconds, sizeof run.seconds);
    ::close(pipe_fds[0]);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!began) {
        run.problem = "the child ended before the operation began";
    } else if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        run.problem = "the operation failed in the child";
    }
    return run;
}

// Opens the data directory the way the next start does and checks what it holds.
std::string check_data_directory(const Operation& op, const fs::path& root) {
    const fs::path data = data_of(root);
    const fs::path path = get_active_database_path(data);
    if (fs::exists(data / ACTIVE_DATABASE_POINTER_NAME.toStdString()) && !fs::exists(path)) {
        return "the pointer file names " + path.filename().string() + ", which does not exist";
    }
    Started s(data);
    if (const std::vector<std::string> hidden = testing::hidden_files(data); !hidden.empty()) {
        return "start-up left " + hidden.front() + " in the data directory";
    }
    if (!s.security.is_configured()) {
        return op.may_be_empty ? std::string() : "no database is configured at " + path.filename().string();
    }
    std::string why = "no expected password opens " + path.filename().string();
    for (const Contents& expected : op.accepted) {
        Contents found;
        if (!read_database(s, expected.password, &found).empty()) continue;
        for (const Contents& candidate : op.accepted) {
            if (candidate == found) return op.check_files ? op.check_files(root) : std::string();
        }
        why = path.filename().string() + " opens but holds " + describe(found);
    }
    return why;
}

std::string check_start(const Operation& op, const fs::path& root) {
    try {
        return check_data_directory(op, root);
    } catch (const std::exception& error) {
        return std::string("the start failed: ") + error.what();
    }
}

int kills_per_operation() {
    const char* text = std::getenv("LORVAN_CRASH_KILLS");
    return text && *text ? std::max(1, std::atoi(text)) : 3;
}

std::uint64_t seed() {
    const char* text = std::getenv("LORVAN_CRASH_SEED");
    return text && *text ? std::strtoull(text, nullptr, 10) : std::random_device{}();
}

void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

class CrashConsistency : public ::testing::TestWithParam<Operation> {};

TEST_P(CrashConsistency, KilledOperationLosesNothing) {
    const Operation& op = GetParam();
    TempDir dir;
    const fs::path start = file_ops::resolve(dir / "start");
    op.prepare(start);

    // An unkilled run measures how long the operation takes and shows where it ends.
    double duration = 0;
    {
        const fs::path root = file_ops::resolve(dir / "measure");
        fs::copy(start, root, fs::copy_options::recursive);
        const ChildRun run = run_child(op, root, std::nullopt);
        ASSERT_EQ(run.problem, "");
        ASSERT_TRUE(run.completed);
        ASSERT_EQ(check_start(op, root), "");
        duration = run.seconds;
        fs::remove_all(root);
    }

    const std::uint64_t run_seed = seed();
    std::mt19937_64 random(run_seed);
    std::uniform_real_distribution<double> moment(0.0, duration);
    const int kills = kills_per_operation();
    int inside = 0;
    int failures = 0;
    for (int i = 0; i < kills; ++i) {
        const fs::path root = file_ops::resolve(dir / ("kill-" + std::to_string(i)));
        fs::copy(start, root, fs::copy_options::recursive);
        const double delay = moment(random);
        const ChildRun run = run_child(op, root, delay);
        if (!run.completed) ++inside;
        const std::string problem = run.problem.empty() ? check_start(op, root) : run.problem;
        if (!problem.empty()) {
            ++failures;
            ADD_FAILURE() << op.name << ", kill " << i << " after " << delay * 1000 << " ms (seed "
                          << run_seed << "): " << problem;
        }
        fs::remove_all(root);
    }
    std::printf("%s: %d kills, %d of them during the operation (%.2f ms unkilled), %d failures, seed %llu\n",
                op.name, kills, inside, duration * 1000, failures, static_cast<unsigned long long>(run_seed));
}

INSTANTIATE_TEST_SUITE_P(FileOperations, CrashConsistency, ::testing::ValuesIn(operations()),
                         [](const ::testing::TestParamInfo<Operation>& info) { return info.param.name; });

}  // namespace
}  // namespace lorvan
