#pragma once

#include <atomic>
#include <filesystem>

namespace testsupport {

// While it lives, SQLite refuses every write that a connection opened on `file` tries to
// commit, as a full disk or an I/O error would: the transaction is rolled back and its COMMIT
// (or a write outside a transaction) answers SQLITE_CONSTRAINT_COMMITHOOK. Connections opened
// before it, reads and other files are untouched. One at a time.
class RefusedCommits {
  public:
    explicit RefusedCommits(const std::filesystem::path& file);
    ~RefusedCommits();
    RefusedCommits(const RefusedCommits&) = delete;
    RefusedCommits& operator=(const RefusedCommits&) = delete;

    // Commits refused so far.
    int refused() const { return refused_.load(); }

  private:
    std::filesystem::path file_;
    std::atomic<int> refused_{0};
};

}  // namespace testsupport
