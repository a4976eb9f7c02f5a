/*
 * Gives the package stores their shared database steps: connecting, building the create statement,
 * binding values as text and recording failures. Session picks the connection for an operation,
 * and the remaining helpers keep no state of their own. Opening and plain failure records pass
 * through to StoreSupport.
 */
#include "h5/packages/H5StoreFrame.h"

#include <cctype>

#include "core/Database.h"
#include "core/StoreSupport.h"
#include "platform/db/Statement.h"
#include "platform/foundation/Bundle.h"

// When opening fails use_ stays null, so the caller must check ok() before db(), which
// dereferences it.
H5StoreFrame::Session::Session(platform::db::Connection* given, const std::string& pageId,
                               const std::string& location) {
    if (given) {
        use_ = given;
    } else if (H5StoreFrame::open(own_, pageId, location)) {
        use_ = &own_;
    }
}

// Columns a and b of type text on table t give "create table if not exists t (a text, b text)".
// Names are joined in as they stand, because SQLite cannot bind identifiers.
std::string H5StoreFrame::createStatement(
    const std::string& table, const std::vector<std::pair<std::string, std::string>>& columns) {
    std::string sql = "create table if not exists " + table + " (";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += columns[i].first + " " + columns[i].second;
    }
    return sql + ")";
}

bool H5StoreFrame::open(platform::db::Connection& connection, const std::string& pageId,
                        const std::string& location) {
    return StoreSupport::open(connection, Database::dataFilePath(), pageId, location);
}

void H5StoreFrame::writeFailure(const std::string& pageId, const std::string& content,
                                const std::string& result, const std::string& location) {
    StoreSupport::writeFailure(pageId, content, result, location);
}

void H5StoreFrame::writeTransactionFailure(const std::string& pageId, const std::string& step,
                                           int rc, const std::string& errorMessage,
                                           const std::string& separator,
                                           const std::string& location) {
    std::string result = step;
    // Turns "commit" into "Commit" for the result text; the content below keeps the lower-case
    // step.
    if (!result.empty()) result[0] = static_cast<char>(std::toupper(result[0]));
    writeFailure(pageId,
                 "sqlite3_exec:" + step + " transation failed, ret=" + std::to_string(rc) +
                     separator + "errorMsg=" + errorMessage,
                 result + " Transation Failed", location);
}

std::string H5StoreFrame::textOf(const platform::Value& entry, const std::string& key) {
    return platform::describeKey(entry, key);
}

int H5StoreFrame::bindText(platform::db::Statement& statement, int index,
                           const platform::Value& entry, const std::string& key) {
    return statement.bindText(index, textOf(entry, key));
}

std::optional<platform::Value> H5StoreFrame::shippedList(const std::string& name) {
    auto list = platform::Bundle::main().jsonResource(name);
    if (!list || !list->is_array()) return std::nullopt;
    return list;
}
