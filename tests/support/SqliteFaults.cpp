#include "support/SqliteFaults.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <mutex>
#include <string>
#include <system_error>

namespace testsupport {

// Named: the test sources are compiled in batches.
namespace sqlitefaults {

std::mutex g_mutex;
std::filesystem::path g_file;
bool g_living = false;
std::atomic<int>* g_refused = nullptr;  // set while a RefusedCommits lives
int g_freePages = -1;                   // set while a FullDisk lives

// A connection may outlive the fault that hooked it: it then commits as usual.
int refuse(void* /*unused*/) {
    std::lock_guard lock(g_mutex);
    if (g_refused == nullptr) return 0;
    g_refused->fetch_add(1);
    return 1;  // non-zero turns the COMMIT into a ROLLBACK
}

void limitPages(sqlite3* db, int freePages) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &st, nullptr) != SQLITE_OK) return;
    const int64_t pages = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    const std::string limit = "PRAGMA max_page_count = " + std::to_string(pages + freePages);
    sqlite3_exec(db, limit.c_str(), nullptr, nullptr, nullptr);
}

// Runs for every connection opened while a fault lives.
int attach(sqlite3* db, const char** /*error*/, const sqlite3_api_routines* /*api*/) {
    const char* name = sqlite3_db_filename(db, "main");
    if (name == nullptr || *name == '\0') return SQLITE_OK;
    std::lock_guard lock(g_mutex);
    std::error_code error;
    if (!g_living || std::filesystem::weakly_canonical(name, error) != g_file) return SQLITE_OK;
    if (g_refused != nullptr) sqlite3_commit_hook(db, &refuse, nullptr);
    if (g_freePages >= 0) limitPages(db, g_freePages);
    return SQLITE_OK;
}

void (*entryPoint())() {
    // SQLite takes every entry point as void(*)() and calls it with its real signature.
    return reinterpret_cast<void (*)()>(&attach);
}

void begin(const std::filesystem::path& file, std::atomic<int>* refused, int freePages) {
    {
        std::lock_guard lock(g_mutex);
        EXPECT_FALSE(g_living) << "one SQLite fault at a time";
        std::error_code error;
        g_file = std::filesystem::weakly_canonical(file, error);
        g_living = true;
        g_refused = refused;
        g_freePages = freePages;
    }
    EXPECT_EQ(sqlite3_auto_extension(entryPoint()), SQLITE_OK);
}

void end() {
    sqlite3_cancel_auto_extension(entryPoint());
    std::lock_guard lock(g_mutex);
    g_living = false;
    g_refused = nullptr;
    g_freePages = -1;
    g_file.clear();
}

}  // namespace sqlitefaults

RefusedCommits::RefusedCommits(const std::filesystem::path& file) {
    sqlitefaults::begin(file, &refused_, -1);
}

RefusedCommits::~RefusedCommits() {
    sqlitefaults::end();
}

FullDisk::FullDisk(const std::filesystem::path& file, int freePages) {
    sqlitefaults::begin(file, nullptr, freePages);
}

FullDisk::~FullDisk() {
    sqlitefaults::end();
}

}  // namespace testsupport
