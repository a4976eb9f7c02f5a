#pragma once

// The wrapper's names for SQLite's result codes, open flags and column types, so that code above
// the platform layer never includes <sqlite3.h>. The numbers are SQLite's own: log texts that
// carry a code ("retCode=%ld") show the same number as before.
namespace platform::db {

// Primary result codes.
inline constexpr int kOk = 0;
inline constexpr int kError = 1;
inline constexpr int kInternal = 2;
inline constexpr int kPerm = 3;
inline constexpr int kAbort = 4;
inline constexpr int kBusy = 5;
inline constexpr int kLocked = 6;
inline constexpr int kNoMem = 7;
inline constexpr int kReadOnly = 8;
inline constexpr int kInterrupt = 9;
inline constexpr int kIoErr = 10;
inline constexpr int kCorrupt = 11;
inline constexpr int kNotFound = 12;
inline constexpr int kFull = 13;
inline constexpr int kCantOpen = 14;
inline constexpr int kProtocol = 15;
inline constexpr int kEmpty = 16;
inline constexpr int kSchema = 17;
inline constexpr int kTooBig = 18;
inline constexpr int kConstraint = 19;
inline constexpr int kMismatch = 20;
inline constexpr int kMisuse = 21;
inline constexpr int kNoLfs = 22;
inline constexpr int kAuth = 23;
inline constexpr int kFormat = 24;
inline constexpr int kRange = 25;
inline constexpr int kNotADb = 26;
inline constexpr int kRow = 100;
inline constexpr int kDone = 101;

// Flags of Connection::open.
inline constexpr int kOpenReadOnly = 0x00000001;
inline constexpr int kOpenReadWrite = 0x00000002;
inline constexpr int kOpenCreate = 0x00000004;

// Storage classes answered by Statement::columnType.
inline constexpr int kInteger = 1;
inline constexpr int kFloat = 2;
inline constexpr int kText = 3;
inline constexpr int kBlob = 4;
inline constexpr int kNull = 5;

}  // namespace platform::db
