#pragma once

#include <atomic>
#include <filesystem>

namespace testsupport {

// Faults of one SQLite file, for driving a store's failure paths for real. Each applies to the
// connections opened on the file while it lives (SQLite's automatic extensions); connections
// opened before it, and other files, are untouched. One fault at a time.

// SQLite refuses every write that a connection tries to commit, as a full disk or an I/O error
// would: the transaction is rolled back and its COMMIT (or a write outside a transaction)
// answers SQLITE_CONSTRAINT_COMMITHOOK.
class RefusedCommits {
  public:
    explicit RefusedCommits(const std::filesystem::path& file);
    ~RefusedCommits();
    RefusedCommits(const RefusedCommits&) = delete;
    RefusedCommits& operator=(const RefusedCommits&) = delete;

    // Commits refused so far.
    int refused() const { return refused_.load(); }

  private:
    std::atomic<int> refused_{0};
};

// The disk fills up: a connection may grow the file by `freePages` pages, then a write answers
// SQLITE_FULL, and SQLite rolls back the whole transaction it was part of.
class FullDisk {
  public:
    FullDisk(const std::filesystem::path& file, int freePages);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

}  // namespace testsupport
