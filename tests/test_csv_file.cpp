// The shared CSV writer and reader: format, syntax, UTF-8 checks, limits and
// the ID rule.

#include "csv_file.h"

#include "errors.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvan {
namespace {

using csv_file::CsvWriter;
using csv_file::ReadRules;
using testing::TempDir;

// Builds rules for a table of `columns` headings named H0, H1 and so on (three give H0,H1,H2), a
// 1000-byte and three-row limit, and short fixed messages, so each test can compare an error's
// whole text.
ReadRules small_rules(qsizetype columns = 3) {
    ReadRules rules;
    for (qsizetype i = 0; i < columns; ++i) rules.headers << QStringLiteral("H%1").arg(i);
    rules.max_file_bytes = 1000;
    rules.max_rows = 3;
    rules.missing_file_prefix = QStringLiteral("Missing: ");
    rules.too_large_message = QStringLiteral("Too large.");
    rules.empty_message = QStringLiteral("Empty.");
    rules.header_mismatch_message = QStringLiteral("Bad headings.");
    // Receives the record's row number and the number of fields it found; a four-field record on
    // row 3 yields "Row 3 has 4.".
    rules.field_count_message = [](qint64 row, qsizetype count) {
        return QStringLiteral("Row %1 has %2.").arg(row).arg(count);
    };
    rules.row_limit_message = QStringLiteral("Too many rows.");
    return rules;
}

// Parallel lists with one element per record the reader delivers, all at the same index: its row
// number, its parsed ID and its fields.
struct Read {
    std::vector<qint64> rows;
    std::vector<qint64> ids;
    std::vector<QStringList> fields;
};

// Copies every record handed to the callback; any error the reader raises propagates to the caller
// unchanged.
Read read(const std::filesystem::path& path, const ReadRules& rules) {
    Read result;
    csv_file::read_file(path, rules, [&](qint64 row, qint64 id, QStringList& fields) {
        result.rows.push_back(row);
        result.ids.push_back(id);
        result.fields.push_back(fields);
    });
    return result;
}

// What a read of `bytes` raised: "" for success, else the kind and the text.
std::string read_outcome(const TempDir& dir, const std::string& bytes, const ReadRules& rules) {
    // Every call rewrites the same in.csv, so one directory serves all the cases of a test.
    const auto path = dir / "in.csv";
    testing::write_file(path, bytes);
    // Each branch prefixes the error's kind, so a single string comparison checks both the
    // exception type and its message; other exception types reach the test uncaught.
    try {
        read(path, rules);
        return "";
    } catch (const CsvFormatError& e) {
        return std::string("format: ") + e.what();
    } catch (const TextDecodingError& e) {
        return std::string("decoding: ") + e.what();
    } catch (const FileNotFoundError& e) {
        return std::string("missing: ") + e.what();
    } catch (const InvalidArgument& e) {
        return std::string("invalid: ") + e.what();
    } catch (const OsError& e) {
        return std::string("os: ") + e.what();
    }
}

// The UTF-8 byte order mark, which the writer puts before the first row and which the reader
// accepts.
const std::string kBom = "\xEF\xBB\xBF";

// Only commas, double quotes, CR and LF force quoting, and inner quotes are doubled; spaces, tabs,
// semicolons and non-ASCII text pass unchanged, and a null QString becomes an empty field.
TEST(CsvFile, WriterQuotesOnlyWhatNeedsQuotes) {
    struct Case {
        QString field;
        std::string bytes;
    } cases[] = {
        {QString(), ""},
        {QStringLiteral("  spaced  "), "  spaced  "},
        {QStringLiteral("a,b"), "\"a,b\""},
        {QStringLiteral("say \"hi\""), "\"say \"\"hi\"\"\""},
        {QStringLiteral("cr\rhere"), "\"cr\rhere\""},
        {QStringLiteral("lf\nhere"), "\"lf\nhere\""},
        {QStringLiteral("crlf\r\nhere"), "\"crlf\r\nhere\""},
        {QStringLiteral("tab\tand ;"), "tab\tand ;"},
        {QString::fromUtf8("Straße \xF0\x9F\x94\x91"), "Straße \xF0\x9F\x94\x91"},
    };
    for (const Case& c : cases) {
        // The leading "1" shows the comma before the field, and every row ends in CRLF.
        const QByteArray row = csv_file::format_row({QStringLiteral("1"), c.field});
        EXPECT_EQ(row.toStdString(), "1," + c.bytes + "\r\n") << c.field.toStdString();
    }
}

// Writes all 100 pairs of ten awkward values, reads them back, then writes them again and compares
// bytes.
TEST(CsvFile, WriterAndReaderRoundTripByteForByte) {
    TempDir dir;
    const QStringList values = {
        QStringLiteral("comma, inside"),
        QStringLiteral("\"quoted\" and \"\""),
        QStringLiteral("cr\ronly"),
        QStringLiteral("lf\nonly"),
        QStringLiteral("crlf\r\nboth"),
        QStringLiteral("  leading and trailing  "),
        QString::fromUtf8("\xF0\x9F\x94\x91 key \xF0\x90\x8D\x88"),
        QString(),
        QStringLiteral("\""),
        QStringLiteral(",\r\n,"),
    };
    ReadRules rules = small_rules();
    // Ten values squared give exactly 100 records, so the row limit is raised to fit them.
    rules.max_rows = 100;
    rules.max_file_bytes = 100000;
    const auto first = dir / "first.csv";
    {
        CsvWriter writer(first);
        writer.write_row(rules.headers);
        qint64 id = 1;
        for (const QString& a : values) {
            for (const QString& b : values) {
                // IDs run from 1 in write order, so the record at k = i * 10 + j carries ID k + 1;
                // for i = 2 and j = 3 that is 24.
                writer.write_field(id++);
                writer.write_field(a);
                writer.write_field(b);
                writer.end_row();
            }
        }
        writer.close();
    }
    const Read back = read(first, rules);
    ASSERT_EQ(back.fields.size(), static_cast<size_t>(values.size() * values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        for (qsizetype j = 0; j < values.size(); ++j) {
            const size_t k = static_cast<size_t>(i * values.size() + j);
            EXPECT_EQ(back.ids[k], static_cast<qint64>(k + 1));
            EXPECT_EQ(back.fields[k].at(1), values.at(i));
            EXPECT_EQ(back.fields[k].at(2), values.at(j));
        }
    }
    // Writing what was read gives the same bytes again.
    const auto second = dir / "second.csv";
    {
        CsvWriter writer(second);
        writer.write_row(rules.headers);
        // The read fields still hold the ID text as field 0, so writing them unchanged must
        // reproduce the first file.
        for (const QStringList& fields : back.fields) writer.write_row(fields);
        writer.close();
    }
    const std::string bytes = testing::read_file(first);
    EXPECT_EQ(bytes.substr(0, 3), kBom);
    // Bytes 3 to 12 are the heading row right after the three-byte BOM.
    EXPECT_EQ(bytes.substr(3, 10), "H0,H1,H2\r\n");
    EXPECT_EQ(testing::read_file(second), bytes);
}

TEST(CsvFile, WriterCreatesFoldersAndReplacesContent) {
    TempDir dir;
    const auto path = dir / "new" / "deeper" / "out.csv";
    // The longer content comes first so that leftover bytes would show if the writer did not
    // truncate; the nested folders do not exist before the first write.
    for (const char* text : {"a much longer first content", "b"}) {
        CsvWriter writer(path);
        writer.write_row({QString::fromLatin1(text)});
        writer.close();
    }
    EXPECT_EQ(testing::read_file(path), kBom + "b\r\n");
}

TEST(CsvFile, WriterReportsTheSystemError) {
    TempDir dir;
    testing::write_file(dir / "file", "x");
    try {
        // A path beneath a regular file cannot be created; the constructor must throw an OsError
        // carrying the system's text.
        CsvWriter writer(dir / "file" / "out.csv");
        FAIL() << "no error";
    } catch (const OsError& e) {
        EXPECT_NE(std::string(e.what()).find("Not a directory"), std::string::npos) << e.what();
    }
}

TEST(CsvFile, ReaderSyntax) {
    TempDir dir;
    const ReadRules rules = small_rules();
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<qint64> rows;
        std::vector<QStringList> fields;
    };
    const std::string head = "H0,H1,H2";
    const std::vector<Case> cases = {
        {"crlf, bom", kBom + head + "\r\n1,a,b\r\n2,c,d\r\n", {2, 3}, {{"1", "a", "b"}, {"2", "c", "d"}}},
        {"no bom, lf", head + "\n1,a,b\n", {2}, {{"1", "a", "b"}}},
        {"cr only", head + "\r1,a,b\r2,c,d", {2, 3}, {{"1", "a", "b"}, {"2", "c", "d"}}},
        {"last record without line end", head + "\r\n1,a,", {2}, {{"1", "a", ""}}},
        {"blank lines counted",
         head + "\r\n\r\n\n1,a,b\r\n , ,\t\r\n2,c,d",
         {4, 6},
         {{"1", "a", "b"}, {"2", "c", "d"}}},
        {"lf cr is two line ends", head + "\n\r1,a,b", {3}, {{"1", "a", "b"}}},
        {"quoted line breaks count once",
         head + "\r\n1,\"x\r\ny\",\"p\nq\"\r\n2,c,d\r\n",
         {2, 3},
         {{"1", "x\r\ny", "p\nq"}, {"2", "c", "d"}}},
        {"quote inside an unquoted field", head + "\r\n1,a\"b,c\"\r\n", {2}, {{"1", "a\"b", "c\""}}},
        {"space before an opening quote", head + "\r\n1, \"a\",b\r\n", {2}, {{"1", " \"a\"", "b"}}},
        {"doubled quotes", head + "\r\n1,\"\"\"\",\"a\"\"b\"\r\n", {2}, {{"1", "\"", "a\"b"}}},
        {"quoted headings", "\"H0\",\"H1\",\"H2\"\r\n", {}, {}},
        {"blank record of another length", head + "\r\n,\r\n   \r\n1,a,b\r\n", {4}, {{"1", "a", "b"}}},
    };
    for (const Case& c : cases) {
        const auto path = dir / "in.csv";
        testing::write_file(path, c.bytes);
        const Read got = read(path, rules);
        EXPECT_EQ(got.rows, c.rows) << c.name;
        EXPECT_EQ(got.fields, c.fields) << c.name;
    }
}

// Headings must match exactly: a blank line before them, a trailing space, another case or an
// extra column are all refused.
TEST(CsvFile, ReaderRefusals) {
    TempDir dir;
    const ReadRules rules = small_rules();
    const std::string head = "H0,H1,H2\r\n";
    struct Case {
        std::string bytes;
        std::string outcome;
    };
    // Decoding positions are zero-based byte offsets in the file: the heading takes bytes 0 to 9,
    // so in "1,a,\xFF" the bad byte is at 14.
    const std::vector<Case> cases = {
        {"", "invalid: Empty."},
        {kBom, "invalid: Empty."},
        {"\r\nH0,H1,H2\r\n", "invalid: Bad headings."},
        {"H0,H1,H2 \r\n", "invalid: Bad headings."},
        {"h0,H1,H2\r\n", "invalid: Bad headings."},
        {"H0,H1,H2,H3\r\n", "invalid: Bad headings."},
        {head + "1,a\r\n", "invalid: Row 2 has 2."},
        {head + "\r\n1,a,b,c\r\n", "invalid: Row 3 has 4."},
        {head + "1.5,a,b\r\n", "invalid: CSV row 2: ID must be an integer."},
        {head + ",a,b\r\n", "invalid: CSV row 2: ID must be an integer."},
        {head + "1,\"a\" ,b\r\n",
         "format: CSV row 2: a closing quote must be followed by a comma or the end of the line."},
        {head + "1,a,\"b\r\n", "format: CSV row 2: the file ends inside a quoted field."},
        {head + "1,a,\xFF\r\n",
         "decoding: The CSV file is not valid UTF-8: byte 0xff at position 14 (invalid start byte)."},
        {head + "1,a,b\xC3",
         "decoding: The CSV file is not valid UTF-8: byte 0xc3 at position 15 (unexpected end of data)."},
        {head + "1,a,\xC3,\r\n",
         "decoding: The CSV file is not valid UTF-8: byte 0xc3 at position 14 (invalid continuation byte)."},
        {head + "1,\xE0\x80\x80,b",
         "decoding: The CSV file is not valid UTF-8: byte 0xe0 at position 12 (invalid continuation byte)."},
        {head + "1,\xED\xA0\x80,b",
         "decoding: The CSV file is not valid UTF-8: byte 0xed at position 12 (invalid continuation byte)."},
        {head + "1,\"\xF4\x90\x80\x80\",b",
         "decoding: The CSV file is not valid UTF-8: byte 0xf4 at position 13 (invalid continuation byte)."},
        // A decoding fault is reported where the parser reaches it: the
        // earlier record's fault comes first.
        {head + "1,a\r\n2,\xFF,b\r\n", "invalid: Row 2 has 2."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_outcome(dir, c.bytes, rules), c.outcome) << c.bytes;
    }
}

// `three` holds three records plus a blank line, which exactly fills the three-row limit.
TEST(CsvFile, SizeAndRowLimits) {
    TempDir dir;
    ReadRules rules = small_rules();
    const std::string head = "H0,H1,H2\r\n";
    const std::string three = head + "1,a,b\r\n2,a,b\r\n\r\n3,a,b\r\n";
    // Trailing blank and comma-only records do not count towards the row limit.
    EXPECT_EQ(read_outcome(dir, three + "\r\n,,\r\n", rules), "");
    EXPECT_EQ(read_outcome(dir, three + "4,a,b\r\n", rules), "invalid: Too many rows.");
    // Beyond the limit a record with the wrong field count names its count.
    EXPECT_EQ(read_outcome(dir, three + "4,a\r\n", rules), "invalid: Row 6 has 2.");

    rules.max_rows = 100;
    // The size limit is inclusive: a file of exactly max_file_bytes passes, and one more byte is
    // refused.
    rules.max_file_bytes = static_cast<qint64>(three.size());
    EXPECT_EQ(read_outcome(dir, three, rules), "");
    EXPECT_EQ(read_outcome(dir, three + "\n", rules), "invalid: Too large.");
}

TEST(CsvFile, ReaderStopsAtTheLimitWhateverTheMeasuredSize) {
    // /proc files are regular files that measure 0 bytes and read as more:
    // like a file that grows after it was measured.
    ReadRules rules = small_rules();
    rules.max_file_bytes = 100;
    try {
        // Only the error matters, so the callback ignores every record.
        csv_file::read_file("/proc/self/status", rules, [](qint64, qint64, QStringList&) {});
        FAIL() << "no error";
    } catch (const InvalidArgument& e) {
        EXPECT_STREQ(e.what(), "Too large.");
    }
}

TEST(CsvFile, MissingAndUnreadableFiles) {
    TempDir dir;
    const ReadRules rules = small_rules();
    const auto missing = dir / "none.csv";
    // A missing path and a directory are both reported as FileNotFoundError, with the rules'
    // prefix and the path.
    for (const auto& path : {missing, dir.path()}) {
        try {
            read(path, rules);
            FAIL() << "no error";
        } catch (const FileNotFoundError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Missing: ") + QString::fromStdString(path.string()));
        }
    }
    // A file that opens but cannot be read (even by root): the system's error.
    try {
        // The separate FileNotFoundError branch makes the test fail if this read error is reported
        // as a missing file.
        read("/proc/self/mem", rules);
        FAIL() << "no error";
    } catch (const FileNotFoundError&) {
        FAIL() << "taken for a missing file";
    } catch (const OsError& e) {
        EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
    }
}

// parse_id trims ASCII and Unicode spaces and accepts one optional sign, leading zeros, single
// underscores between digits, decimal digits of other scripts and the whole qint64 range; it
// refuses anything outside that range, empty or blank text, fractions, exponents, hex, inner
// spaces, stray underscores, a lone sign and non-decimal digit forms.
TEST(CsvFile, IdRule) {
    struct Case {
        QString text;
        std::optional<qint64> id;
    } cases[] = {
        {QStringLiteral(" 42 "), 42},
        {QStringLiteral("+7"), 7},
        {QStringLiteral("0042"), 42},
        {QStringLiteral("1_000"), 1000},
        {QStringLiteral("0"), 0},
        {QStringLiteral("-3"), -3},
        {QString::fromUtf8("\xD9\xA4\xD9\xA2"), 42},          // Arabic-Indic digits
        {QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x92"), 12},  // fullwidth digits
        {QString::fromUtf8("\xF0\x9D\x9F\x8F"), 1},           // mathematical bold one (outside the BMP)
        {QString::fromUtf8("\xC2\xA0"
                           "5\xE3\x80\x80"),
         5},  // no-break and ideographic spaces
        {QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("-9223372036854775808"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("9223372036854775808"), std::nullopt},
        {QStringLiteral("-9223372036854775809"), std::nullopt},
        {QStringLiteral("99999999999999999999999"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {QStringLiteral("4.2"), std::nullopt},
        {QStringLiteral("4e2"), std::nullopt},
        {QStringLiteral("0x10"), std::nullopt},
        {QStringLiteral("1 000"), std::nullopt},
        {QStringLiteral("_1"), std::nullopt},
        {QStringLiteral("1_"), std::nullopt},
        {QStringLiteral("1__0"), std::nullopt},
        {QStringLiteral("+"), std::nullopt},
        {QStringLiteral("+-1"), std::nullopt},
        {QString::fromUtf8("\xC2\xB2"), std::nullopt},  // superscript two is no decimal digit
    };
    for (const Case& c : cases) {
        // A refused text yields std::nullopt, so one comparison checks both acceptance and the
        // value.
        EXPECT_EQ(csv_file::parse_id(c.text), c.id) << c.text.toStdString();
    }
}

}  // namespace
}  // namespace lorvan
