#include "platform/db/StatementPool.h"

#include <sqlite3.h>

#include <algorithm>

namespace platform::db {

StatementPool::~StatementPool() {
    // Lent statements are finalized by their holders, which find the pool gone.
    for (const Entry& entry : entries_) {
        if (!entry.lent) sqlite3_finalize(entry.stmt);
    }
}

size_t StatementPool::idleCount() const {
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.lent; }));
}

sqlite3_stmt* StatementPool::take(std::string_view sql) {
    for (Entry& entry : entries_) {
        if (!entry.lent && entry.sql == sql) {
            entry.lent = true;
            return entry.stmt;
        }
    }
    return nullptr;
}

void StatementPool::lend(sqlite3_stmt* stmt, std::string_view sql) {
    if (stmt) entries_.push_back(Entry{std::string(sql), stmt, true});
}

void StatementPool::giveBack(sqlite3_stmt* stmt) {
    if (!stmt) return;
    // reset repeats the last step's error, which its caller has seen already.
    (void)sqlite3_reset(stmt);
    (void)sqlite3_clear_bindings(stmt);
    const auto lent = std::find_if(entries_.begin(), entries_.end(),
                                   [stmt](const Entry& e) { return e.lent && e.stmt == stmt; });
    if (lent == entries_.end()) {
        sqlite3_finalize(stmt);
        return;
    }
    // A second copy of the same SQL (lent while the first was out) is not kept, nor one beyond
    // the capacity.
    const bool copy = std::any_of(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return !e.lent && e.sql == lent->sql; });
    if (copy || idleCount() >= kCapacity) {
        entries_.erase(lent);
        sqlite3_finalize(stmt);
        return;
    }
    lent->lent = false;
}

}  // namespace platform::db
