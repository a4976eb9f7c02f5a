#pragma once

#include <string>
#include <vector>

namespace platform::db {
class Connection;
}

// What the stores of the shared file "sqlite.data" do alike: their failure records and the
// creation of their tables. Class operations only; thread-safe (each store holds its own lock).
class StoreSupport {
  public:
    StoreSupport() = delete;

    // A store's failure record through ZamLog: the store's page id, empty request name and URL,
    // begin and end time both now, level "WARNING".
    static void writeFailure(const std::string& pageId, const std::string& content,
                             const std::string& result, const std::string& location);

    // Opens (creating when missing) `path` on `connection`; when that fails, writes "open database
    // failed, filepath=%@,retCode=%ld" / "Open Database Failed" and answers false.
    static bool open(platform::db::Connection& connection, const std::string& path,
                     const std::string& pageId, const std::string& location);

    // Opens the shared file and runs every statement, also after one has failed; each failure
    // writes "create table failed, sql=%@, execCode=%ld, error=%s" / "Create Table Failed" naming
    // the statement that failed. Answers whether the file opened and every statement succeeded.
    static bool createTables(const std::vector<std::string>& statements, const std::string& pageId,
                             const std::string& location);
};
