/*
 * File and path helpers built on POSIX calls: suffix and stem splitting, path and text conversion,
 * home expansion, renames that either replace or never replace a target, copying into a new file,
 * bounded and strict UTF-8 reads and writes, and hidden temporary names. Every system failure
 * passes through throw_os_error, so callers see one OsError kind carrying errno and the paths
 * involved. New files are opened with mode 0600 and new directories with 0700.
 * hidden_temporary_name builds names that is_hidden_temporary recognises, and
 * remove_hidden_temporaries deletes only regular files whose names match.
 */
#include "file_ops.h"

#include "errors.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// The flag for the raw renameat2 call below, supplied when the system headers do not define it.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace lorvan::file_ops {

namespace {

// Index of the suffix's dot, or -1. FirstCharOnly refuses only a name whose last dot is its first
// character, so "..x" gets ".x". The other rule refuses any last dot inside the leading run of
// dots: "..x" then has no suffix, while "..a.b" gets ".b".
qsizetype suffix_start(const QString& name, SuffixRule rule) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return -1;
    if (rule == SuffixRule::FirstCharOnly) return dot == 0 ? -1 : dot;
    qsizetype first = 0;
    while (first < name.size() && name.at(first) == QLatin1Char('.')) ++first;
    return dot < first ? -1 : dot;
}

// stat follows links, so a link to a directory counts as one.
bool is_existing_directory(const fs::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The suffix keeps its dot: "a.tar.gz" gives ".gz" and stem gives "a.tar", so stem + suffix always
// rebuilds the name.
QString suffix(const QString& file_name, SuffixRule rule) {
    const qsizetype at = suffix_start(file_name, rule);
    return at < 0 ? QString() : file_name.mid(at);
}

QString stem(const QString& file_name, SuffixRule rule) {
    const qsizetype at = suffix_start(file_name, rule);
    return at < 0 ? file_name : file_name.left(at);
}

QString suffix(const fs::path& path, SuffixRule rule) { return suffix(to_qstring(path.filename()), rule); }
QString stem(const fs::path& path, SuffixRule rule) { return stem(to_qstring(path.filename()), rule); }

// The comparison ignores case, so "x.CSV" with ".csv" comes back unchanged. Otherwise the suffix
// is replaced, not appended: "x.txt" becomes "x.csv", and "x" becomes "x.csv".
fs::path force_suffix(const fs::path& path, const QString& wanted, SuffixRule rule) {
    const QString name = to_qstring(path.filename());
    if (suffix(name, rule).toLower() == wanted.toLower()) return path;
    return path.parent_path() / to_path(stem(name, rule) + wanted);
}

// Both conversions read and write the path's bytes as UTF-8.
fs::path to_path(const QString& text) { return fs::path(text.toStdString()); }
QString to_qstring(const fs::path& path) { return QString::fromStdString(path.string()); }

// "~" or "~/..." takes HOME, treating an empty HOME as unset, and falls back to the password entry
// of the current user; it raises RuntimeError when neither gives a directory. "~name/..." uses
// that user's entry. With HOME=/h, "~/a/b" becomes "/h/a/b".
fs::path expand_user(const fs::path& path) {
    const std::string text = path.string();
    if (text.empty() || text[0] != '~') return path;
    const auto slash = text.find('/');
    const std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home;
    if (user.empty()) {
        if (const char* env = std::getenv("HOME"); env && *env) {
            home = env;
        } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
            home = pw->pw_dir;
        } else {
            throw RuntimeError("Could not determine home directory.");
        }
    } else {
        const passwd* pw = getpwnam(user.c_str());
        if (!pw || !pw->pw_dir) return path;  // unknown user: left as it is
        home = pw->pw_dir;
    }
    if (slash == std::string::npos) return fs::path(home);
    return fs::path(home) / text.substr(slash + 1);
}

// weakly_canonical resolves links and ".." for the part that exists and keeps the rest as written;
// filesystem errors become OsError.
fs::path resolve(const fs::path& path) {
    return wrap_os_errors([&] { return fs::weakly_canonical(fs::absolute(path)); });
}

// rename(2) replaces an existing `to`.
void rename_over(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throw_os_error(errno, from.string(), to.string());
}

// With RENAME_NOREPLACE a taken `to` fails with EEXIST, which becomes FileExistsError. Only EINVAL
// and ENOSYS lead to the link fallback.
void rename_noreplace(const fs::path& from, const fs::path& to) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) throw_os_error(error, from.string(), to.string());
    // File systems without RENAME_NOREPLACE: a hard link fails when the name
    // is taken, so link + unlink never replaces anything either.
    if (::link(from.c_str(), to.c_str()) != 0) throw_os_error(errno, from.string(), to.string());
    // If the source name cannot be removed, the new link is undone, so the file is left only under
    // its old name, and the unlink error is reported.
    if (::unlink(from.c_str()) != 0) {
        const int unlink_error = errno;
        ::unlink(to.c_str());
        throw_os_error(unlink_error, from.string());
    }
}

// O_EXCL makes an existing `to` fail with EEXIST, so nothing is overwritten. A failed read or
// write leaves the partial `to` in place.
void copy_to_new_file(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw_os_error(errno, from.string());
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        throw_os_error(error, to.string());
    }
    // Closes both descriptors before throwing, because the throw skips the closes at the end.
    const auto fail = [&](int error, const fs::path& path) {
        ::close(in);
        ::close(out);
        throw_os_error(error, path.string());
    };
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno, from);
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t n = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(errno, to);
            }
            done += n;
        }
    }
    // A copy that is renamed into place afterwards must not reach its name
    // before its bytes reach the disk.
    if (::fsync(out) != 0) fail(errno, to);
    ::close(in);
    if (::close(out) != 0) throw_os_error(errno, to.string());
}

// Returns true when a hard link was made, so both names now exist, and false when the file was
// moved, so only `to` remains. Only these error codes, which mean no hard link can be made there,
// lead to the rename; any other error, EEXIST included, is thrown.
bool link_or_rename_noreplace(const fs::path& from, const fs::path& to) {
    // link(2) never replaces an existing name: it fails with EEXIST instead.
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    const int error = errno;
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EXDEV && error != EMLINK) {
        throw_os_error(error, from.string(), to.string());
    }
    rename_noreplace(from, to);
    return false;
}

// A missing file is not an error; any other unlink failure throws.
void remove_if_exists(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_os_error(errno, path.string());
}

void create_directories(const fs::path& path) {
    // An empty path raises EINVAL, with no path in the message.
    if (path.empty()) throw_os_error(EINVAL);
    // One component at a time, so that each new directory is private from the
    // moment it exists; existing ones, and one that appears meanwhile, are
    // left as they are.
    fs::path partial;
    // For "/a/b", partial is "/", then "/a", then "/a/b".
    for (const fs::path& component : path) {
        partial /= component;
        if (is_existing_directory(partial) || ::mkdir(partial.c_str(), 0700) == 0) continue;
        const int error = errno;
        // Something that is no directory: the next component, or the test
        // below, reports it.
        if (error != EEXIST) throw_os_error(error, path.string());
    }
    // Catches a final component that exists but is no directory: mkdir gave EEXIST for it.
    if (!is_existing_directory(path)) throw_os_error(ENOTDIR, path.string());
}

// Any stat failure, permission or a dangling link included, reads as false.
bool exists(const fs::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const fs::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Follows links; a failed stat throws rather than returning 0.
std::uintmax_t file_size(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw_os_error(errno, path.string());
    return static_cast<std::uintmax_t>(st.st_size);
}

// Equal device and inode numbers mean one file, so two hard links to it, or a link and its target,
// match. If either stat fails the answer is false.
bool same_file(const fs::path& a, const fs::path& b) noexcept {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {
// Reads in 64 KiB chunks and closes the descriptor on every path. With a limit of 100000 the reads
// ask for 65536, then 34464, then stop; without a limit they run to end of file.
QByteArray read_up_to(const fs::path& path, std::optional<qint64> limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_os_error(errno, path.string());
    QByteArray data;
    char buffer[65536];
    for (;;) {
        qint64 want = sizeof buffer;
        if (limit) want = std::min<qint64>(want, *limit - data.size());
        if (want <= 0) break;
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(want));
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw_os_error(error, path.string());
        }
        if (got == 0) break;
        data.append(buffer, got);
    }
    ::close(fd);
    return data;
}
}  // namespace

// Fewer than `count` bytes come back when the file is shorter.
QByteArray read_head(const fs::path& path, qint64 count) { return read_up_to(path, count); }
QByteArray read_bytes(const fs::path& path) { return read_up_to(path, std::nullopt); }

std::optional<QString> decode_utf8_strict(const QByteArray& bytes) {
    // A leading byte-order mark is text like any other here: dropping it would
    // change what the caller reads.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // A decoder error on any byte turns the whole result into nullopt, not a partly decoded text.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Reads the whole file with no size limit.
QString read_text_utf8(const fs::path& path) {
    auto text = decode_utf8_strict(read_bytes(path));
    if (!text) throw TextDecodingError("'" + path.string() + "' is not valid UTF-8 text.");
    return *text;
}

// An existing file is truncated and keeps its mode. Partial writes and EINTR are retried. Unlike
// copy_to_new_file, nothing is synced to disk.
void write_text_utf8(const fs::path& path, const QString& text) {
    const QByteArray data = text.toUtf8();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw_os_error(errno, path.string());
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw_os_error(error, path.string());
        }
        done += n;
    }
    if (::close(fd) != 0) throw_os_error(errno, path.string());
}

// 32 hex digits with no braces or hyphens, the form that is_hidden_temporary's [0-9a-f]{32}
// expects.
QString random_hex_id() { return QUuid::createUuid().toString(QUuid::Id128); }

// For "db" and "import" this gives ".db.<32 hex>.import". is_hidden_temporary recognises it only
// if the purpose is lowercase letters and underscores.
std::string hidden_temporary_name(const fs::path& file_name, const QString& purpose) {
    return "." + file_name.native() + "." + random_hex_id().toStdString() + "." + purpose.toStdString();
}

// The pattern also accepts such a name with -journal, -wal or -shm appended. With no purpose, any
// purpose matches; the anchors require the whole name to fit.
bool is_hidden_temporary(const QString& file_name, const std::optional<QString>& purpose) {
    static const QRegularExpression pattern(
        QStringLiteral("\\A\\..+\\.[0-9a-f]{32}\\.([a-z_]+)(?:-journal|-wal|-shm)?\\z"));
    const QRegularExpressionMatch match = pattern.match(file_name);
    return match.hasMatch() && (!purpose || match.capturedView(1) == *purpose);
}

// Best effort: a listing error ends the sweep quietly, and failed unlinks are ignored. lstat is
// used so that a link is never followed.
void remove_hidden_temporaries(const fs::path& directory, const std::optional<QString>& purpose) {
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        struct stat st {};
        // A link or a directory under such a name was not made by this program.
        if (!is_hidden_temporary(to_qstring(path.filename()), purpose) || ::lstat(path.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode)) {
            continue;
        }
        ::unlink(path.c_str());
    }
}

}  // namespace lorvan::file_ops
