/*
 * Stops the build when one of the wrapper's constants differs from its SQLite counterpart, and
 * adds nothing at run time. The check matters because codes, flags and types cross the wrapper as
 * plain ints, without any translation.
 */
#include "platform/db/Result.h"

#include <sqlite3.h>

// The wrapper's names must stay SQLite's numbers.
namespace platform::db {

static_assert(kOk == SQLITE_OK && kError == SQLITE_ERROR && kInternal == SQLITE_INTERNAL);
static_assert(kPerm == SQLITE_PERM && kAbort == SQLITE_ABORT && kBusy == SQLITE_BUSY);
static_assert(kLocked == SQLITE_LOCKED && kNoMem == SQLITE_NOMEM && kReadOnly == SQLITE_READONLY);
static_assert(kInterrupt == SQLITE_INTERRUPT && kIoErr == SQLITE_IOERR);
static_assert(kCorrupt == SQLITE_CORRUPT && kNotFound == SQLITE_NOTFOUND && kFull == SQLITE_FULL);
static_assert(kCantOpen == SQLITE_CANTOPEN && kProtocol == SQLITE_PROTOCOL);
static_assert(kEmpty == SQLITE_EMPTY && kSchema == SQLITE_SCHEMA && kTooBig == SQLITE_TOOBIG);
static_assert(kConstraint == SQLITE_CONSTRAINT && kMismatch == SQLITE_MISMATCH);
static_assert(kMisuse == SQLITE_MISUSE && kNoLfs == SQLITE_NOLFS && kAuth == SQLITE_AUTH);
static_assert(kFormat == SQLITE_FORMAT && kRange == SQLITE_RANGE && kNotADb == SQLITE_NOTADB);
static_assert(kRow == SQLITE_ROW && kDone == SQLITE_DONE);
// Connection::open passes the caller's flags straight on to sqlite3_open_v2.
static_assert(kOpenReadOnly == SQLITE_OPEN_READONLY && kOpenReadWrite == SQLITE_OPEN_READWRITE &&
              kOpenCreate == SQLITE_OPEN_CREATE);
// Statement::columnType returns SQLite's number as it is, so a comparison with kNull or kText
// holds only while these match.
static_assert(kInteger == SQLITE_INTEGER && kFloat == SQLITE_FLOAT && kText == SQLITE_TEXT &&
              kBlob == SQLITE_BLOB && kNull == SQLITE_NULL);

}  // namespace platform::db
