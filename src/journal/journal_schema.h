// The journal's schema and its forward migration. The schema's version is the database's
// user_version: 0 for a new file, kSchemaVersion once migrated. Each step takes a file from one
// version to the next inside one write transaction, so a file is never left between versions.
//
// Version 1: the claims table. Version 2: reconciliation of unknown outcomes, message bodies and
// the time of the last pruning. Version 3: no indexes on the claims a writer must keep up, but
// the one on unsettled unknown outcomes.
#pragma once

#include "journal/sqlite_db.h"

namespace journal {

// The columns of a claim, in the order the query side reads them.
extern const char kClaimColumns[];

// The condition on a claim whose outcome is unknown (after a crash or a time-out) and that the
// operator has not settled yet: listed by --unknown, never pruned, counted for the metrics.
extern const char kUnreconciledUnknown[];

// The database's user_version; -1 when it cannot be read (the code in *error).
int readSchemaVersion(Database& db, int* error);

// Migrates forward to kSchemaVersion under an immediate write transaction; an SQLite code.
// A file of a newer version is left alone (SQLITE_MISMATCH).
int migrateSchema(Database& db);

}  // namespace journal
