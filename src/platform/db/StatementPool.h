#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace platform::db {

// The idle prepared statements of one connection, one per SQL text, so that an operation that
// runs the same statement for many rows compiles it once. Owned by the connection (shared with
// the statements it lent, which hold it weakly); finalizes what it holds when it goes.
class StatementPool {
  public:
    // Idle statements kept at most; one given back beyond that is finalized.
    static constexpr size_t kCapacity = 32;

    StatementPool() = default;
    ~StatementPool();
    StatementPool(const StatementPool&) = delete;
    StatementPool& operator=(const StatementPool&) = delete;

    // The idle statement of `sql`, now lent; null when there is none.
    sqlite3_stmt* take(std::string_view sql);
    // Notes a statement newly prepared for `sql` as lent.
    void lend(sqlite3_stmt* stmt, std::string_view sql);
    // Takes a lent statement back: reset and cleared, kept under the SQL text it was lent for.
    void giveBack(sqlite3_stmt* stmt);
    size_t idleCount() const;

  private:
    struct Entry {
        std::string sql;
        sqlite3_stmt* stmt = nullptr;
        bool lent = false;
    };
    // Few entries (kCapacity idle and the few lent at once): a scan finds one faster than a
    // hash of the SQL text, and a statement taken and given back for every row costs no
    // allocation.
    std::vector<Entry> entries_;
};

}  // namespace platform::db
