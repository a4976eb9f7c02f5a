#include "support/RefusedCommits.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <mutex>
#include <system_error>

namespace testsupport {

// Named: the test sources are compiled in batches.
namespace refusedcommits {

std::mutex g_mutex;
std::filesystem::path g_file;
std::atomic<int>* g_count = nullptr;  // the living instance's, null when none lives

// A connection may outlive the instance that hooked it: it then commits as usual.
int refuse(void* /*unused*/) {
    std::lock_guard lock(g_mutex);
    if (g_count == nullptr) return 0;
    g_count->fetch_add(1);
    return 1;  // non-zero turns the COMMIT into a ROLLBACK
}

// Runs for every connection opened while an instance lives (SQLite's automatic extensions).
int attach(sqlite3* db, const char** /*error*/, const sqlite3_api_routines* /*api*/) {
    const char* name = sqlite3_db_filename(db, "main");
    if (name == nullptr || *name == '\0') return SQLITE_OK;
    std::lock_guard lock(g_mutex);
    if (g_count == nullptr) return SQLITE_OK;
    std::error_code error;
    if (std::filesystem::weakly_canonical(name, error) == g_file) {
        sqlite3_commit_hook(db, &refuse, nullptr);
    }
    return SQLITE_OK;
}

void (*entryPoint())() {
    // SQLite takes every entry point as void(*)() and calls it with its real signature.
    return reinterpret_cast<void (*)()>(&attach);
}

}  // namespace refusedcommits

RefusedCommits::RefusedCommits(const std::filesystem::path& file) {
    std::error_code error;
    file_ = std::filesystem::weakly_canonical(file, error);
    {
        std::lock_guard lock(refusedcommits::g_mutex);
        EXPECT_EQ(refusedcommits::g_count, nullptr) << "one RefusedCommits at a time";
        refusedcommits::g_file = file_;
        refusedcommits::g_count = &refused_;
    }
    EXPECT_EQ(sqlite3_auto_extension(refusedcommits::entryPoint()), SQLITE_OK);
}

RefusedCommits::~RefusedCommits() {
    sqlite3_cancel_auto_extension(refusedcommits::entryPoint());
    std::lock_guard lock(refusedcommits::g_mutex);
    refusedcommits::g_count = nullptr;
    refusedcommits::g_file.clear();
}

}  // namespace testsupport
