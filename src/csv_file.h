#pragma once
// The CSV files that the data tabs export and import.
//
// Both tabs share one format: UTF-8 with a byte-order mark, CR LF after every
// record, commas between fields, and a field in double quotes only when it
// holds a comma, a double quote, a CR or an LF (inner quotes doubled). Each tab
// brings its own headings, limits and messages (ReadRules); the syntax, the
// ID rule and the UTF-8 check live here once.
//
// The reader makes a single pass over the bytes. It checks UTF-8 itself
// because QString::fromUtf8 never fails: a bad byte is reported with its value
// and its offset in the file, where the parser reaches it.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace lorvan::csv_file {

// Writes one CSV file. The constructor creates missing parent folders, creates
// or truncates the file (leaving it readable by the user alone) and writes the
// byte-order mark; rows are encoded into
// a buffer that goes to disk in large blocks. close() reports a failure of the
// last write; the destructor closes quietly (a partly written file stays, as
// the exports expect). Every failure is an OsError with the system's text.
class CsvWriter {
public:
    explicit CsvWriter(const std::filesystem::path& path);
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;
    ~CsvWriter();

    // One whole record.
    void write_row(const QStringList& fields);
    // Field by field: each call after the first of a record adds the comma.
    void write_field(QStringView text);
    void write_field(qint64 number);
    void end_row();

    void close();

private:
    void flush();
    void reserve(qsizetype extra);

    std::filesystem::path path_;
    int fd_ = -1;
    QByteArray buffer_;
    bool row_started_ = false;
};

// The bytes of one record as the writer writes it, CR LF included.
QByteArray format_row(const QStringList& fields);

// What a tab's import expects of its file and the sentences it reports.
struct ReadRules {
    QStringList headers;          // the first record, exactly
    qint64 max_file_bytes = 0;    // also the longest field, in characters
    qint64 max_rows = 0;          // data records accepted at most
    QString missing_file_prefix;  // followed by the path
    QString too_large_message;
    QString empty_message;
    QString header_mismatch_message;
    std::function<QString(qint64 row, qsizetype field_count)> field_count_message;
    QString row_limit_message;
};

// Receives each accepted data record: its row number (the heading record is
// row 1, blank records count), its ID and all its fields (fields[0] is the ID
// as written). The receiver may move the texts out of `fields`.
using RecordSink = std::function<void(qint64 row, qint64 id, QStringList& fields)>;

// Reads `path` by `rules`, handing every non-blank data record to `sink` in
// file order. Errors, the first one ending the read:
//   FileNotFoundError  rules.missing_file_prefix + path (no regular file there)
//   InvalidArgument    the size, empty, heading, field-count, row-limit and
//                      "CSV row N: ID must be an integer." sentences
//   TextDecodingError  bytes that are not UTF-8 (byte and offset named)
//   CsvFormatError     a character after a closing quote other than a comma or
//                      a line end, a quoted field open at the end of the file,
//                      a field over the limit
//   OsError            the file cannot be opened or read
// At most max_file_bytes + 1 bytes are read, so a file that grows after the
// size check is refused all the same.
void read_file(const std::filesystem::path& path, const ReadRules& rules, const RecordSink& sink);

// The ID rule: white space around it removed, an optional sign, then decimal
// digits of any script with single underscores between digits. A value outside
// the 64-bit range is refused like any other non-integer, since no stored ID
// can hold it.
std::optional<qint64> parse_id(const QString& text);

// True when every field is empty or white space (a record without fields too).
bool is_blank_record(const QStringList& fields);

}  // namespace lorvan::csv_file
