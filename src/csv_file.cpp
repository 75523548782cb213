#include "csv_file.h"

#include "errors.h"
#include "file_ops.h"
#include "text_rules.h"

#include <QChar>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvan::csv_file {

namespace {

constexpr qsizetype kFlushBytes = 1 << 20;
const char kBom[] = "\xEF\xBB\xBF";

bool needs_quotes(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\r' || u == u'\n') return true;
    }
    return false;
}

// UTF-16 to UTF-8 into `out`, which has room for 3 bytes per unit. A lone
// surrogate cannot come from our stores; it is written as U+FFFD rather than
// as bytes no reader would accept. With `double_quotes` every '"' is written
// twice (the caller reserved room for that).
char* encode(QStringView text, char* out, bool double_quotes) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.data());
    const char16_t* end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            if (double_quotes && c == u'"') *out++ = '"';
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
            } else {
                c = 0xFFFD;
            }
        }
        if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Appends one field to `buffer` (with its quotes when it needs them).
void append_field(QByteArray& buffer, QStringView text) {
    const bool quoted = needs_quotes(text);
    // Worst case: every unit a quote written twice, or 3 bytes per unit.
    const qsizetype room = text.size() * 3 + 2;
    const qsizetype old_size = buffer.size();
    buffer.resize(old_size + room);
    char* out = buffer.data() + old_size;
    if (quoted) *out++ = '"';
    out = encode(text, out, quoted);
    if (quoted) *out++ = '"';
    buffer.resize(out - buffer.constData());
}

[[noreturn]] void throw_errno(int error, const std::filesystem::path& path) {
    throw_os_error(error, path.string());
}

}  // namespace

// ---------------------------------------------------------------- writer ---

CsvWriter::CsvWriter(const std::filesystem::path& path) : path_(path) {
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        file_ops::create_directories(parent);
    }
    // An export holds every secret in clear text: a new file is the user's
    // alone, and an older file that it replaces loses what other users could
    // read. A file that is not the user's to change is written as before.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) throw_errno(errno, path);
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
        (void)::fchmod(fd_, st.st_mode & 0700);
    }
    buffer_.reserve(kFlushBytes + 4096);
    buffer_.append(kBom, 3);
}

CsvWriter::~CsvWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void CsvWriter::reserve(qsizetype extra) {
    if (buffer_.size() + extra > kFlushBytes) flush();
}

void CsvWriter::write_field(QStringView text) {
    reserve(text.size() * 3 + 3);
    if (row_started_) buffer_.append(',');
    row_started_ = true;
    append_field(buffer_, text);
}

void CsvWriter::write_field(qint64 number) {
    reserve(24);
    if (row_started_) buffer_.append(',');
    row_started_ = true;
    buffer_.append(QByteArray::number(number));
}

void CsvWriter::end_row() {
    buffer_.append("\r\n", 2);
    row_started_ = false;
    if (buffer_.size() >= kFlushBytes) flush();
}

void CsvWriter::write_row(const QStringList& fields) {
    for (const QString& field : fields) write_field(field);
    end_row();
}

void CsvWriter::flush() {
    const char* data = buffer_.constData();
    qsizetype left = buffer_.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_errno(errno, path_);
        }
        data += written;
        left -= written;
    }
    buffer_.resize(0);
}

void CsvWriter::close() {
    if (fd_ < 0) return;
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw_errno(errno, path_);
}

QByteArray format_row(const QStringList& fields) {
    QByteArray out;
    bool first = true;
    for (const QString& field : fields) {
        if (!first) out.append(',');
        first = false;
        append_field(out, field);
    }
    out.append("\r\n", 2);
    return out;
}

// ---------------------------------------------------------------- reader ---

namespace {

// Checks that [from, to) of the file is UTF-8 (continuation bytes may be
// looked up to `end`, the end of the file, but never lie past `to` when the
// text is valid: field boundaries are ASCII bytes). `base` is the offset of
// `file` in the file, for the message.
void check_utf8(const unsigned char* file, const unsigned char* from, const unsigned char* to,
                const unsigned char* end) {
    const unsigned char* p = from;
    while (p < to) {
        // Skip ASCII quickly, eight bytes at a time.
        while (p + 8 <= to) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        while (p < to && *p < 0x80) ++p;
        if (p >= to) return;

        const unsigned char lead = *p;
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        }
        const auto fail = [&](const char* reason) {
            throw TextDecodingError(
                QStringLiteral("The CSV file is not valid UTF-8: byte 0x%1 at position %2 (%3).")
                    .arg(lead, 2, 16, QLatin1Char('0'))
                    .arg(static_cast<qint64>(p - file))
                    .arg(QLatin1String(reason)));
        };
        if (length == 0) fail("invalid start byte");
        for (int i = 1; i < length; ++i) {
            if (p + i >= end) fail("unexpected end of data");
            const unsigned char next = p[i];
            const unsigned char lo = i == 1 ? low : 0x80;
            const unsigned char hi = i == 1 ? high : 0xBF;
            if (next < lo || next > hi) fail("invalid continuation byte");
        }
        p += length;
    }
}

// Number of code points in valid UTF-8.
qint64 code_points(const char* data, qsizetype size) {
    qint64 count = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if ((static_cast<unsigned char>(data[i]) & 0xC0) != 0x80) ++count;
    }
    return count;
}

class Parser {
public:
    Parser(const QByteArray& bytes, qsizetype start, qint64 field_limit)
        : file_(reinterpret_cast<const unsigned char*>(bytes.constData())),
          pos_(file_ + start),
          end_(file_ + bytes.size()),
          field_limit_(field_limit) {}

    // The next record into `fields`; false at the end of the file. `record`
    // is the number the record gets, for the format messages.
    bool next(QStringList& fields, qint64 record) {
        fields.clear();
        if (pos_ >= end_) return false;
        if (*pos_ == '\r' || *pos_ == '\n') {  // a blank line: a record without fields
            skip_line_end();
            return true;
        }
        for (;;) {
            if (pos_ < end_ && *pos_ == '"') {
                ++pos_;
                read_quoted(record);
                fields.append(take_field(record));
                if (pos_ >= end_) return true;
                const unsigned char c = *pos_;
                if (c == ',') {
                    ++pos_;
                    if (pos_ >= end_) {
                        fields.append(QString());
                        return true;
                    }
                    continue;
                }
                if (c == '\r' || c == '\n') {
                    skip_line_end();
                    return true;
                }
                throw CsvFormatError(
                    QStringLiteral(
                        "CSV row %1: a closing quote must be followed by a comma or the end of the line.")
                        .arg(record));
            }
            const unsigned char* begin = pos_;
            while (pos_ < end_ && *pos_ != ',' && *pos_ != '\r' && *pos_ != '\n') ++pos_;
            check_utf8(file_, begin, pos_, end_);
            check_length(pos_ - begin, reinterpret_cast<const char*>(begin), record);
            fields.append(QString::fromUtf8(reinterpret_cast<const char*>(begin), pos_ - begin));
            if (pos_ >= end_) return true;
            if (*pos_ == ',') {
                ++pos_;
                if (pos_ >= end_) {
                    fields.append(QString());
                    return true;
                }
                continue;
            }
            skip_line_end();
            return true;
        }
    }

private:
    void skip_line_end() {
        if (*pos_ == '\r') {
            ++pos_;
            if (pos_ < end_ && *pos_ == '\n') ++pos_;
        } else {
            ++pos_;
        }
    }

    // After the opening quote: collects the text up to the closing quote into
    // quoted_, a doubled quote standing for one.
    void read_quoted(qint64 record) {
        quoted_.resize(0);
        for (;;) {
            const auto* quote = static_cast<const unsigned char*>(std::memchr(pos_, '"', end_ - pos_));
            const unsigned char* stop = quote ? quote : end_;
            check_utf8(file_, pos_, stop, end_);
            quoted_.append(reinterpret_cast<const char*>(pos_), stop - pos_);
            if (!quote) {
                pos_ = end_;
                throw CsvFormatError(
                    QStringLiteral("CSV row %1: the file ends inside a quoted field.").arg(record));
            }
            pos_ = quote + 1;
            if (pos_ < end_ && *pos_ == '"') {
                quoted_.append('"');
                ++pos_;
                continue;
            }
            return;
        }
    }

    QString take_field(qint64 record) {
        check_length(quoted_.size(), quoted_.constData(), record);
        return QString::fromUtf8(quoted_);
    }

    void check_length(qsizetype bytes, const char* data, qint64 record) const {
        // A field has at most as many characters as bytes, so counting is
        // needed only for the rare field that has more bytes than the limit.
        if (bytes <= field_limit_) return;
        if (code_points(data, bytes) > field_limit_) {
            throw CsvFormatError(
                QStringLiteral("CSV row %1: a field is longer than the limit of %2 characters.")
                    .arg(record)
                    .arg(field_limit_));
        }
    }

    const unsigned char* file_;
    const unsigned char* pos_;
    const unsigned char* end_;
    qint64 field_limit_;
    QByteArray quoted_;
};

// Reads at most `limit` bytes of the open file.
QByteArray read_up_to(int fd, qint64 expected, qint64 limit, const std::filesystem::path& path) {
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(std::min(expected + 1, limit)));
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used >= limit) break;
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(limit, used * 2 + 4096)));
        }
        const ssize_t got = ::read(fd, bytes.data() + used, static_cast<size_t>(bytes.size() - used));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_errno(errno, path);
        }
        if (got == 0) break;
        used += got;
    }
    bytes.resize(used);
    return bytes;
}

class FileCloser {
public:
    explicit FileCloser(int fd) : fd_(fd) {}
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    ~FileCloser() { ::close(fd_); }

private:
    int fd_;
};

bool digit_value(char32_t c, int& value) {
    if (c >= U'0' && c <= U'9') {
        value = static_cast<int>(c - U'0');
        return true;
    }
    if (c < 0x80 || QChar::category(c) != QChar::Number_DecimalDigit) return false;
    value = QChar::digitValue(c);
    return value >= 0;
}

}  // namespace

std::optional<qint64> parse_id(const QString& text) {
    const QString id = text_rules::strip(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < id.size() && (id.at(i) == u'+' || id.at(i) == u'-')) {
        negative = id.at(i) == u'-';
        ++i;
    }
    // Accumulated as a negative number, whose range holds the smallest qint64.
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    bool after_digit = false;
    bool any_digit = false;
    while (i < id.size()) {
        char32_t c = id.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < id.size() && id.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(id.at(i), id.at(i + 1));
            ++i;
        }
        ++i;
        if (c == U'_') {
            if (!after_digit) return std::nullopt;
            after_digit = false;
            continue;
        }
        int digit = 0;
        if (!digit_value(c, digit)) return std::nullopt;
        if (value < (min + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
        after_digit = true;
        any_digit = true;
    }
    if (!any_digit || !after_digit) return std::nullopt;
    if (negative) return value;
    if (value == min) return std::nullopt;
    return -value;
}

bool is_blank_record(const QStringList& fields) {
    for (const QString& field : fields) {
        for (const QChar c : field) {
            if (!text_rules::is_space(c.unicode())) return false;
        }
    }
    return true;
}

void read_file(const std::filesystem::path& path, const ReadRules& rules, const RecordSink& sink) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw FileNotFoundError(rules.missing_file_prefix + file_ops::to_qstring(path));
    }
    if (info.st_size > rules.max_file_bytes) throw InvalidArgument(rules.too_large_message);

    QByteArray bytes;
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw_errno(errno, path);
        FileCloser closer(fd);
        bytes = read_up_to(fd, info.st_size, rules.max_file_bytes + 1, path);
    }
    // The file may have grown since it was measured.
    if (bytes.size() > rules.max_file_bytes) throw InvalidArgument(rules.too_large_message);

    const qsizetype start = bytes.startsWith(kBom) ? 3 : 0;
    Parser parser(bytes, start, rules.max_file_bytes);
    QStringList fields;
    fields.reserve(rules.headers.size());

    qint64 row = 1;
    if (!parser.next(fields, row)) throw InvalidArgument(rules.empty_message);
    if (fields != rules.headers) throw InvalidArgument(rules.header_mismatch_message);

    const qsizetype expected = rules.headers.size();
    qint64 accepted = 0;
    while (parser.next(fields, ++row)) {
        if (is_blank_record(fields)) continue;
        if (fields.size() != expected) throw InvalidArgument(rules.field_count_message(row, fields.size()));
        if (accepted >= rules.max_rows) throw InvalidArgument(rules.row_limit_message);
        const std::optional<qint64> id = parse_id(fields.at(0));
        if (!id) throw InvalidArgument(QStringLiteral("CSV row %1: ID must be an integer.").arg(row));
        ++accepted;
        sink(row, *id, fields);
    }
}

}  // namespace lorvan::csv_file
