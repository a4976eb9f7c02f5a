#include "platform/db/StatementPool.h"

#include <sqlite3.h>

namespace platform::db {

StatementPool::~StatementPool() {
    for (auto& [sql, stmt] : idle_) sqlite3_finalize(stmt);
}

sqlite3_stmt* StatementPool::take(std::string_view sql) {
    const auto it = idle_.find(std::string(sql));
    if (it == idle_.end()) return nullptr;
    sqlite3_stmt* stmt = it->second;
    lent_.emplace(stmt, it->first);
    idle_.erase(it);
    return stmt;
}

void StatementPool::lend(sqlite3_stmt* stmt, std::string_view sql) {
    if (stmt) lent_.emplace(stmt, std::string(sql));
}

void StatementPool::giveBack(sqlite3_stmt* stmt) {
    if (!stmt) return;
    // reset repeats the last step's error, which its caller has seen already.
    (void)sqlite3_reset(stmt);
    (void)sqlite3_clear_bindings(stmt);
    const auto lent = lent_.find(stmt);
    if (lent == lent_.end() || idle_.size() >= kCapacity) {
        if (lent != lent_.end()) lent_.erase(lent);
        sqlite3_finalize(stmt);
        return;
    }
    std::string sql = std::move(lent->second);
    lent_.erase(lent);
    auto [it, added] = idle_.emplace(std::move(sql), stmt);
    // A second copy of the same SQL (lent while the first was out) is not kept.
    if (!added) sqlite3_finalize(stmt);
}

}  // namespace platform::db
