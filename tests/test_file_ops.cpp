/*
 * Tests the file helpers: the two suffix rules and stems, forcing a suffix, renames that replace
 * or refuse an existing target, recognising one file under two paths, strict UTF-8 reading and
 * writing, and random hex IDs. Tests that touch the disk build their files inside a TempDir and
 * check the results by reading them back.
 */
#include "errors.h"
#include "file_ops.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace lorvan;
using file_ops::SuffixRule;
using lorvan::testing::TempDir;

TEST(FileOps, SuffixRules) {
    struct Case {
        const char* name;
        const char* leading_dots_ignored;
        const char* first_char_only;
    };
    // LeadingDotsIgnored treats dots at the start of a name as part of it, so "..db" and ".db"
    // have no suffix; FirstCharOnly skips only the first character, so "..db" gives ".db". Both
    // rules take only the last suffix, "." for a trailing dot, and "" for an empty name.
    const Case cases[] = {
        {"work.db", ".db", ".db"},     {".old.db", ".db", ".db"},  {".db", "", ""},
        {"..db", "", ".db"},           {"x", "", ""},              {"a.b.db", ".db", ".db"},
        {"backup.", ".", "."},         {".hidden", "", ""},        {"archive.tar.gz", ".gz", ".gz"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_ops::suffix(QString(c.name), SuffixRule::LeadingDotsIgnored), c.leading_dots_ignored) << c.name;
        EXPECT_EQ(file_ops::suffix(QString(c.name), SuffixRule::FirstCharOnly), c.first_char_only) << c.name;
    }
    EXPECT_EQ(file_ops::stem(QString("a.b.db"), SuffixRule::FirstCharOnly), "a.b");
    // With no suffix found, the stem is the whole name, leading dots included.
    EXPECT_EQ(file_ops::stem(QString("..db"), SuffixRule::LeadingDotsIgnored), "..db");
}

TEST(FileOps, ForceSuffix) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only the last suffix is replaced, and one is added when there is none or only a trailing
    // dot. "copy.DB" is left as it is, so a suffix that differs from ".db" only in letter case
    // counts as already present.
    const Case cases[] = {
        {"/d/nightly", "/d/nightly.db"},       {"/d/backup.sqlite", "/d/backup.db"},
        {"/d/archive.tar.gz", "/d/archive.tar.db"}, {"/d/backup.", "/d/backup.db"},
        {"/d/.hidden", "/d/.hidden.db"},       {"/d/copy.DB", "/d/copy.DB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_ops::force_suffix(c.in, ".db", SuffixRule::FirstCharOnly).string(), c.out) << c.in;
    }
}

TEST(FileOps, RenameOverReplacesAndNoReplaceRefuses) {
    TempDir dir;
    lorvan::testing::write_file(dir / "a", "A");
    lorvan::testing::write_file(dir / "b", "B");
    // rename_over replaces the existing "b" and removes the source.
    file_ops::rename_over(dir / "a", dir / "b");
    EXPECT_EQ(lorvan::testing::read_file(dir / "b"), "A");
    EXPECT_FALSE(file_ops::exists(dir / "a"));

    lorvan::testing::write_file(dir / "c", "C");
    // The refused rename leaves both files as they were, which the next two checks confirm.
    EXPECT_THROW(file_ops::rename_noreplace(dir / "c", dir / "b"), FileExistsError);
    EXPECT_EQ(lorvan::testing::read_file(dir / "b"), "A");
    EXPECT_EQ(lorvan::testing::read_file(dir / "c"), "C");
    file_ops::rename_noreplace(dir / "c", dir / "d");
    EXPECT_EQ(lorvan::testing::read_file(dir / "d"), "C");

    // A missing source raises FileNotFoundError, while remove_if_exists on a missing path is
    // silent.
    EXPECT_THROW(file_ops::rename_over(dir / "missing", dir / "x"), FileNotFoundError);
    EXPECT_NO_THROW(file_ops::remove_if_exists(dir / "missing"));
}

TEST(FileOps, SameFileAndStrictUtf8) {
    TempDir dir;
    lorvan::testing::write_file(dir / "f", "x");
    std::filesystem::create_directory(dir / "sub");
    // The symlink points at the temp folder itself, so "link/f" reaches the same file through a
    // second path.
    std::filesystem::create_directory_symlink(dir.path(), dir / "link");
    EXPECT_TRUE(file_ops::same_file(dir / "f", dir / "link" / "f"));
    EXPECT_FALSE(file_ops::same_file(dir / "f", dir / "sub"));
    // A path that does not exist yields false rather than an exception.
    EXPECT_FALSE(file_ops::same_file(dir / "f", dir / "missing"));

    lorvan::testing::write_file(dir / "bad", "ok \xff\xfe");
    EXPECT_THROW(file_ops::read_text_utf8(dir / "bad"), TextDecodingError);
    lorvan::testing::write_file(dir / "cut", "\xe2\x82");  // truncated sequence
    EXPECT_THROW(file_ops::read_text_utf8(dir / "cut"), TextDecodingError);
    file_ops::write_text_utf8(dir / "good", QString::fromUtf8("Grüße 😀"));
    EXPECT_EQ(file_ops::read_text_utf8(dir / "good"), QString::fromUtf8("Grüße 😀"));
    // read_head counts bytes: three bytes end inside the two-byte encoding of "ü", just after its
    // first byte 0xC3.
    EXPECT_EQ(file_ops::read_head(dir / "good", 3), QByteArray("Gr\xc3", 3));
    EXPECT_EQ(file_ops::decode_utf8_strict("\xef\xbb\xbfx"), QString(QChar(0xFEFF)) + "x");  // BOM kept
}

TEST(FileOps, RandomIdsAreVersion4Hex) {
    const QString a = file_ops::random_hex_id();
    EXPECT_EQ(a.size(), 32);
    EXPECT_EQ(a, a.toLower());
    // Written without hyphens, a UUID's version digit sits at index 12 (eight plus four
    // characters), and 4 marks the random version.
    EXPECT_EQ(a.at(12), QLatin1Char('4'));
    EXPECT_NE(a, file_ops::random_hex_id());
}
