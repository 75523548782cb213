#pragma once
// Database files for store tests: keyed connections independent of the
// store, files in the layouts of older schema versions, older-format plain
// files and damaged files.

#include "sql_connection.h"

#include <QByteArray>
#include <QString>
#include <filesystem>

namespace lorvan::testing {

// A connection keyed through sqlite3_key_v2 with the password's UTF-8 bytes
// and SQLCipher's default settings; it shares no code with the store's keying.
Connection open_keyed(const std::filesystem::path& path, const QString& password);

// A connection keyed through the quoted key pragma, "PRAGMA key = '...'" with
// every single quote doubled: how every file was keyed before the keys went to
// SQLCipher as bytes. Both ways must open the same files.
Connection open_keyed_by_pragma(const std::filesystem::path& path, const QString& password);

// Builds an encrypted file at `path` by running `script` on a new keyed file.
void make_encrypted_file(const std::filesystem::path& path, const QString& password, const QString& script);
// Builds a plain (unencrypted) SQLite file by running `script`.
void make_plain_file(const std::filesystem::path& path, const QString& script);

// The layout before notes_events: app_metadata, lorvan and its two triggers,
// version "4".
QString schema_v4_script();
// The layout of versions 5 and 6: notes_events with a nullable ne_status
// without the status CHECK and a nullable ne_entryDate; version `version`.
QString schema_v5_script(int version);
// Two sound key/value rows.
QString sample_entries_script();
// Notes with IDs 3 and 7: ID 3 with a NULL status, ID 7 "Complete".
QString sample_notes_script();
// The three password-configuration rows of an older-format file (values are
// placeholders; only their presence matters to the store).
QString legacy_security_rows_script(int how_many = 3);

// Overwrites the first `count` bytes of page `page` (1-based, 4096-byte
// pages) with a pattern: an encrypted page no longer authenticates, a plain
// page loses its b-tree header.
void damage_page(const std::filesystem::path& path, int page, int count = 64);

QByteArray file_bytes(const std::filesystem::path& path);

// Leaves at `path` + "-wal" the log of an earlier encrypted file at `path`, holding committed
// writes that never reached that file, and nothing at `path` itself: what a killed process
// leaves behind when the user then deletes the database.
void leave_stray_log(const std::filesystem::path& path, const QString& password);

}  // namespace lorvan::testing
