/*
 * Builds the SQL for the installed-package table and turns its rows into records, lists or one
 * compact text, while the shared PackInfoTable runs the statements. The reads and the
 * insert-or-update hold the instance lock, open a connection of their own and give their empty
 * answer, or false, when that fails. The insert-or-update looks the module up on the same
 * connection first and picks its statement from the result. Column positions in the row callbacks
 * follow the select list of their own statement, so a changed select needs its callback changed
 * with it.
 */
#include "h5/packages/CurrentH5PackDB.h"

#include "h5/packages/PackInfoTable.h"
#include "logging/ZamLog.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

namespace {

namespace db = platform::db;
using Kind = StoreFrame::Kind;

// Built at the first call, which C++ makes thread-safe, so the names and columns are read then and
// not while this file's globals are being initialised.
const PackInfoTable& currentPackTable() {
    static const PackInfoTable instance(CurrentH5PackDB::kPageId, CurrentH5PackDB::kTableName,
                                        CurrentH5PackDB::columns(), ",");
    return instance;
}

// A failed statement: "<what> table failed,sql=%@, ret=%ld" when it did not prepare, the same
// without the code when it did not complete.
StoreFrame::Failure prepareFailure(Kind kind) {
    return StoreFrame::tableFailure(kind);
}

StoreFrame::Failure stepFailure(Kind kind) {
    StoreFrame::Failure failure = StoreFrame::tableFailure(kind);
    failure.codeLabel.clear();
    return failure;
}

// A read that ends on an error names its code.
StoreFrame::Failure readFailure() {
    return StoreFrame::tableFailure(Kind::Query);
}

}  // namespace

CurrentH5PackDB& CurrentH5PackDB::currentH5PackDBInstance() {
    static CurrentH5PackDB instance;
    return instance;
}

const std::vector<std::pair<std::string, std::string>>& CurrentH5PackDB::columns() {
    // Order matters to the table's definition only: the statements below name their columns, so no
    // read or write relies on the position in this list.
    static const std::vector<std::pair<std::string, std::string>> list = {
        {kModuleId, "integer"}, {kPackVersion, "text"}, {kPackType, "integer"},
        {kPackUrl, "text"},     {kUrlPrefix, "text"},   {kDownloadTip, "integer"},
    };
    return list;
}

bool CurrentH5PackDB::createTable() {
    return currentPackTable().createTable(ZAM_LOCATION());
}

bool CurrentH5PackDB::insertOrUpdateCurrentH5PackInfo(const platform::Value& record) {
    // Held over both the lookup and the write. Otherwise two threads storing the same new module
    // could both find no row and both insert one.
    platform::RecursiveLockGuard guard(lock_);
    platform::db::Connection db;
    if (!currentPackTable().frame().open(db, ZAM_LOCATION())) return false;
    // A record that is no object, or has no "moduleId", gives a null id here instead of being
    // indexed for a key it does not hold.
    const platform::Value moduleId =
        record.is_object() && record.contains("moduleId") ? record["moduleId"] : platform::Value();
    const auto existing = readOne(db, moduleId);
    // A lookup that ran but found no row gives an empty record, so having a value is not enough to
    // choose the update.
    const bool installed = existing && !existing->empty();

    std::string sql;
    std::vector<std::string> keys;
    if (installed) {
        sql = "update " + kTableName + " set " + kPackVersion + "=?," + kPackType + "=?," +
              kPackUrl + "=?, " + kUrlPrefix + "=?, " + kDownloadTip + "=? where " + kModuleId +
              "=?";
        // The keys stand in the order of the question marks. The module id comes last here because
        // the where clause does, but first in the insert below; swapping two keys would write a
        // value into the wrong column without an error from the SQL text.
        keys = {"packVersion", "packType", "packUrl", "urlPrefix", "downloadTip", "moduleId"};
    } else {
        sql = "insert into " + kTableName + " (" + kModuleId + "," + kPackVersion + "," +
              kPackType + "," + kPackUrl + ", " + kUrlPrefix + ", " + kDownloadTip +
              ") values (?,?,?,?,?,?)";
        keys = {"moduleId", "packVersion", "packType", "packUrl", "urlPrefix", "downloadTip"};
    }
    // Selects only the wording of the two failure records; the statement itself is already
    // settled.
    const Kind kind = installed ? Kind::Update : Kind::Insert;
    return currentPackTable().write(db, sql, keys, record, prepareFailure(kind), stepFailure(kind),
                                    ZAM_LOCATION());
}

// Takes no lock and opens nothing: the caller holds lock_ and passes an open connection, which
// lets the insert-or-update read and write on the same one.
std::optional<platform::Value> CurrentH5PackDB::readOne(platform::db::Connection& db,
                                                        const platform::Value& moduleId) {
    const std::string sql = "select " + kPackVersion + ", " + kPackType + ", " + kPackUrl + " , " +
                            kUrlPrefix + ", " + kDownloadTip + " from " + kTableName + " where " +
                            kModuleId + " = ?";
    return currentPackTable().readOne(
        db, sql, moduleId, prepareFailure(Kind::Query), readFailure(),
        [&](const platform::db::Statement& st) -> platform::Value {
            // The id is not selected but repeated from the argument, so it keeps the caller's
            // type: "5" comes back as "5", while getAllCurrentH5PackInfo gives the number 5.
            // Column 0 is therefore the version.
            return {{"moduleId", moduleId},          {"packVersion", st.columnText(0)},
                    {"packType", st.columnInt64(1)}, {"packUrl", st.columnText(2)},
                    {"urlPrefix", st.columnText(3)}, {"downloadTip", st.columnInt64(4)}};
        },
        ZAM_LOCATION());
}

platform::Value CurrentH5PackDB::getCurrentPackInfoByModuleId(const platform::Value& moduleId) {
    platform::RecursiveLockGuard guard(lock_);
    platform::db::Connection db;
    if (!currentPackTable().frame().open(db, ZAM_LOCATION())) return platform::Value::object();
    // A missing row and a failed statement both end as {}, so a caller cannot tell them apart
    // here.
    return readOne(db, moduleId).value_or(platform::Value::object());
}

std::string CurrentH5PackDB::getCurrentPackVersionByModuleId(const platform::Value& moduleId) {
    platform::RecursiveLockGuard guard(lock_);
    platform::db::Connection db;
    if (!currentPackTable().frame().open(db, ZAM_LOCATION())) return kNoVersion;
    const std::string sql =
        "select " + kPackVersion + " from " + kTableName + " where " + kModuleId + " = ?";
    const auto version = currentPackTable().readOne(
        db, sql, moduleId, prepareFailure(Kind::Query), readFailure(),
        [](const platform::db::Statement& st) -> platform::Value {
            // A row whose version is NULL gives an object instead of a string. The is_string test
            // below then turns it into "0.0.0", the same answer as for a missing row or a failed
            // read.
            return st.columnIsNull(0) ? platform::Value::object()
                                      : platform::Value(st.columnText(0));
        },
        ZAM_LOCATION());
    if (version && version->is_string()) return version->get<std::string>();
    return kNoVersion;
}

platform::Value CurrentH5PackDB::getAllCurrentH5PackInfo() {
    platform::RecursiveLockGuard guard(lock_);
    // An array from the start, so a failed open or an empty table answers [] and not null.
    platform::Value records = platform::Value::array();
    platform::db::Connection db;
    if (!currentPackTable().frame().open(db, ZAM_LOCATION())) return records;
    const std::string sql = "select " + kModuleId + ", " + kPackVersion + ", " + kPackType + ", " +
                            kPackUrl + " , " + kUrlPrefix + ", " + kDownloadTip + " from " +
                            kTableName;
    // A read that fails part-way is recorded and answers the rows read.
    (void)currentPackTable().readEach(
        db, sql, prepareFailure(Kind::Query), readFailure(),
        [&](const platform::db::Statement& st) {
            records.push_back({{"moduleId", st.columnInt64(0)},
                               {"packVersion", st.columnText(1)},
                               {"packType", st.columnInt64(2)},
                               {"packUrl", st.columnText(3)},
                               {"urlPrefix", st.columnText(4)},
                               {"downloadTip", st.columnInt64(5)}});
        },
        ZAM_LOCATION());
    return records;
}

platform::Value CurrentH5PackDB::getAllPrefixAndVersion() {
    platform::RecursiveLockGuard guard(lock_);
    platform::Value entries = platform::Value::array();
    platform::db::Connection db;
    if (!currentPackTable().frame().open(db, ZAM_LOCATION())) return entries;
    const std::string sql =
        "select " + kModuleId + ", " + kPackVersion + ", " + kUrlPrefix + " from " + kTableName;
    // A read that fails part-way is recorded and answers the entries read.
    (void)currentPackTable().readEach(
        db, sql, prepareFailure(Kind::Query), readFailure(),
        [&](const platform::db::Statement& st) {
            const int64_t moduleId = st.columnInt64(0);
            const std::string version = st.columnText(1);
            const std::string prefixes = st.columnText(2);
            // Every piece counts, empty ones included.
            size_t start = 0;
            // With "a;b" the first pass finds ';' at 1, adds "a" and moves start to 2; the second
            // finds none and adds "b". The last length is npos - start, which substr cuts to the
            // end of the text. "a;" gives "a" and "", and an empty column gives one entry with an
            // empty prefix.
            while (true) {
                const size_t end = prefixes.find(';', start);
                entries.push_back({{"moduleId", moduleId},
                                   {"packVersion", version},
                                   {"prefix", prefixes.substr(start, end - start)}});
                // Tested after the push, since the piece behind the last ';' has no separator to
                // end it.
                if (end == std::string::npos) break;
                start = end + 1;
            }
        },
        ZAM_LOCATION());
    return entries;
}

std::string CurrentH5PackDB::getPackVersionAndModuleId() {
    platform::RecursiveLockGuard guard(lock_);
    std::string text;
    platform::db::Connection db;
    if (!currentPackTable().frame().open(db, ZAM_LOCATION())) return text;
    const std::string sql = "select " + kModuleId + ", " + kPackVersion + " from " + kTableName;
    // A read that fails part-way is recorded and answers the pairs read.
    (void)currentPackTable().readEach(
        db, sql, prepareFailure(Kind::Query), readFailure(),
        [&](const platform::db::Statement& st) {
            // A NULL version is written as "0.0.0", so the pair keeps a text after its colon.
            const std::string version = st.columnIsNull(1) ? kNoVersion : st.columnText(1);
            text += std::to_string(st.columnInt64(0)) + ":" + version + "$";
        },
        ZAM_LOCATION());
    // Drops the "$" behind the last pair: "5:1.0.2$7:2.0.0$" becomes "5:1.0.2$7:2.0.0". A pair has
    // at least an id digit, ":" and "$", so the size test holds back only the empty text.
    if (text.size() >= 2) text.pop_back();
    return text;
}

bool CurrentH5PackDB::clearCurrentH5PackInfo() {
    // Keeps a clear from falling between the lookup and the write of an insert-or-update, where
    // the chosen update would then match no row.
    platform::RecursiveLockGuard guard(lock_);
    return currentPackTable().deleteAll(nullptr, prepareFailure(Kind::Delete),
                                        stepFailure(Kind::Delete), ZAM_LOCATION());
}
