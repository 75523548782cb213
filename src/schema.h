#pragma once
// The layout of the database file: tables app_metadata, lorvan and
// notes_events, four required-field triggers and the schema version kept in
// app_metadata. The store runs SCHEMA on every file it creates, unlocks,
// restores or converts; files of versions 5 and 6 are rebuilt through their
// upgrade script first (Database::_upgrade_schema).

#include <QString>

namespace lorvan {

inline constexpr int SCHEMA_VERSION = 7;

// Idempotent creation script: every object "IF NOT EXISTS", then the version
// row set to SCHEMA_VERSION. It opens no transaction of its own.
extern const QString SCHEMA;

// Rebuilds notes_events of a version-5 file in one IMMEDIATE transaction:
// the new table gets NOT NULL DEFAULT '' and the status CHECK, NULL statuses
// become '', IDs are kept, and the version row becomes SCHEMA_VERSION.
extern const QString SCHEMA_V5_TO_CURRENT;
// The same rebuild for a version-6 file, through notes_events_schema_v6.
extern const QString SCHEMA_V6_TO_CURRENT;

}  // namespace lorvan
