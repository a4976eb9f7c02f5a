#include "h5/packages/H5StoreFrame.h"

#include "core/Database.h"
#include "core/StoreSupport.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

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

std::string H5StoreFrame::textOf(const platform::Value& entry, const std::string& key) {
    return platform::describeKey(entry, key);
}

int H5StoreFrame::bindText(platform::db::Statement& statement, int index,
                           const platform::Value& entry, const std::string& key) {
    return statement.bindText(index, textOf(entry, key));
}
