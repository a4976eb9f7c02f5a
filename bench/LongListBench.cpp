// Lists of 100,000 rows, what a user waits for on two screens, each next to a program that does
// the same reads and writes with the sqlite3 library alone:
// - the recommended list: a reply of 100,000 recommended messages stored by the sync
//   (DealMsgGroup::storeRecommendedList: the "tj" group, the messages and their attributes),
//   and the recommended-message screen opened on 100,000 stored messages (read, table reloaded
//   and scrolled to the newest, the rows in view laid out);
// - the recipients: a recipients reply of 100,000 ids written as the conversation screen writes
//   it, and the conversation detail opened on them (the unit names of its stored recipients
//   and the names of all of them from a directory of 50 units x 60 members, half of the ids
//   unknown to it);
// - a chosen set: the 1,500 parents of a grade chosen in a contact chooser, recorded under the
//   conversation id that "/client/getgroupid.do" named (ConversationIdExchange::finish), before
//   the conversation opens.
// The references read the parsed reply or the stored rows once, look ids up in a hash table and
// write in one transaction.
#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BenchPairs.h"
#include "app/ClientStoryboard.h"
#include "app/DBUpgrade.h"
#include "contacts/ConversationIdExchange.h"
#include "contacts/PremissionUnitDB.h"
#include "core/Database.h"
#include "core/RequestRunLog.h"
#include "core/Settings.h"
#include "logging/ZamLog.h"
#include "messaging/screens/RecommendMsgViewController.h"
#include "messaging/screens/SeeGroupDetailViewController.h"
#include "messaging/store/BektMsgGroupDB.h"
#include "messaging/store/DealMsgGroup.h"
#include "messaging/store/RecommendMsgDb.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpResponse.h"
#include "platform/ui/UI.h"
#include "support/BuildPaths.h"

namespace {

using benchpairs::bindText;
using benchpairs::columnText;
using benchpairs::FreshFolder;
using benchpairs::Pair;
using benchpairs::RawDb;
using benchpairs::settle;
using platform::Value;

const std::string kWebId = "20001";
const std::string kGroup = "501";
// directory() and recipientIds() both build unit ids from kUnits, which is what makes every
// even-numbered recipient a unit that the directory knows.
constexpr int kUnits = 50;
constexpr int kMembers = 60;

// A sandbox as the client has it after start and login: the stores made, the log writing, the
// storyboard set; requests go to a port nobody listens on.
class ClientSandbox {
  public:
    // Everything set here is shared by the whole process, so only one sandbox may live at a time.
    // The root is set before the log and the stores are made, and the closing settle() finishes
    // the work they queued, so that none of it falls into a timed part.
    ClientSandbox() : folder_("tivola-listbench-") {
        platform::Sandbox::setRoot(folder_.path());
        platform::RunLoop::main().reset();
        ZamLog::resetForTesting();
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        auto& defaults = platform::UserDefaults::standard();
        defaults.setString("webId", kWebId);
        defaults.setString("bektUserType", "0");
        ZamLog::LogGetLogEntity().LogInitRes();
        DBUpgrade::dealDBUpgrade();
        platform::ui::Storyboard::setMain(ClientStoryboard::create());
        settle();
    }
    // Queued work is finished first, while the stores and the folder still exist. The folder
    // itself goes last, because members are destroyed after this body has run.
    ~ClientSandbox() {
        settle();
        // The application keeps the key window alive, so a benchmark that drops its own pointer to
        // the window still needs this call to let the window go.
        platform::ui::resetUiState();
        ZamLog::resetForTesting();
        platform::RunLoop::main().reset();
        platform::ui::Storyboard::setMain(nullptr);
    }
    ClientSandbox(const ClientSandbox&) = delete;
    ClientSandbox& operator=(const ClientSandbox&) = delete;

    // Files named here lie inside the sandbox folder, so a reference database is removed together
    // with the client's stores.
    std::string file(const std::string& name) const { return (folder_.path() / name).string(); }

  private:
    FreshFolder folder_;
};

// Holds what stays the same for all iterations; what has to be new each time is in ClientSandbox.
// Each benchmark calls this before it makes its first sandbox, whose storyboard and run loop rely
// on the resource paths and the adopted thread.
void setUpProcess() {
    auto settings = Settings::defaults();
    settings.pointAllHostsAt("http://127.0.0.1:1");
    Settings::install(settings);
    platform::RunLoop::main().adoptCurrentThread();
    platform::Bundle::setResourcesPath(TIVOLA_RESOURCES_DIR);
    platform::Bundle::setGeneratedResourcesPath(TIVOLA_GENERATED_RESOURCES_DIR);
}

// Shows `screen` in a window of its own, laid out, with the cells of the rows in view made.
std::shared_ptr<platform::ui::Window> show(std::shared_ptr<platform::ui::ViewController> screen,
                                           bool navigation) {
    auto window = std::make_shared<platform::ui::Window>();
    if (navigation) {
        window->setRootViewController(
            std::make_shared<platform::ui::NavigationController>(std::move(screen)));
    } else {
        window->setRootViewController(std::move(screen));
    }
    window->makeKeyAndVisible();
    // Lays the window out now instead of leaving it to a later turn of the run loop, so that the
    // cost falls inside the caller's timed part.
    window->layoutIfNeeded();
    return window;
}

// --- the recommended list ----------------------------------------------------------------------

// The service's recommended list: kinds 1 (one attribute), 3 (four) and 0 (none) in turn, a
// second apart, every text different.
Value recommendedReply(int count) {
    // The kinds follow i % 3: message 0 is of kind 1, message 1 of kind 3, message 2 of kind 0. A
    // reply of 100,000 has 33,334, 33,333 and 33,333 of them, which carry 33,334 + 4 x 33,333 =
    // 166,666 attribute values.
    Value list = Value::array();
    for (int i = 0; i < count; ++i) {
        const int kind = i % 3 == 0 ? 1 : (i % 3 == 1 ? 3 : 0);
        // Ids count up from 900000 without repeats, so the check for messages already stored drops
        // none of them in a new sandbox. The time is in milliseconds and needs 64 bits.
        Value item{
            {"id", 900000 + i},
            {"title", "推荐"},
            {"msgcontent", "第" + std::to_string(i) + "条推荐：本周的同步练习已经更新，点击查看"},
            {"recType", kind},
            {"attime", {{"time", int64_t{1714521600000} + int64_t{i} * 1000}}}};
        if (kind == 1) item["courseId"] = std::to_string(3000 + i);
        if (kind == 3) {
            item["gradeId"] = "X3";
            item["bookVersion"] = "人教";
            item["subjectId"] = "2";
            item["chapterId"] = std::to_string(i % 40);
        }
        list.push_back(std::move(item));
    }
    return list;
}

// One row of rec_msg_extend_attr_type. `name` holds its `type` column, which is also the key under
// which a message of the reply carries the attribute.
struct AttrType {
    std::string id, name;
};

// Cuts the milliseconds down to whole seconds and writes them in the machine's time zone, so the
// text differs between machines. Its fixed width with the year first makes text order the same as
// time order while the zone's offset does not change, which sorting by createdate relies on.
std::string localDate(int64_t ms) {
    const time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The reply's messages and attributes stored as a careful C programmer would: the attribute types
// and the identity's stored ids read once, every row inserted in one transaction.
size_t referenceStoreRecommended(const std::string& file, const Value& reply) {
    RawDb db(file);
    // Keyed by rec_type as text, so that a message's kind, turned into text below, finds its
    // attribute types without a query for each message.
    std::unordered_map<std::string, std::vector<AttrType>> types;
    sqlite3_stmt* st = db.prepare("select id, type, rec_type from rec_msg_extend_attr_type");
    while (sqlite3_step(st) == SQLITE_ROW) {
        types[columnText(st, 2)].push_back({columnText(st, 0), columnText(st, 1)});
    }
    sqlite3_finalize(st);
    // Starts with the ids already stored for this identity and takes in each new one as it is met,
    // so an id repeated within the reply is also inserted only once.
    std::unordered_set<std::string> stored;
    st = db.prepare("select id from recommend_msg_table where web_id=? and msg_type='tj'");
    bindText(st, 1, kWebId);
    while (sqlite3_step(st) == SQLITE_ROW) stored.insert(columnText(st, 0));
    sqlite3_finalize(st);
    int64_t attrId = 1;
    st = db.prepare("select max(id) from rec_msg_extend_attr");
    // max() gives a row even for an empty table; its NULL reads as 0, so the first attribute then
    // gets id 1.
    if (sqlite3_step(st) == SQLITE_ROW) attrId = sqlite3_column_int64(st, 0) + 1;
    sqlite3_finalize(st);

    db.exec("BEGIN");
    // Seven columns but six parameters: msg_type is written into the statement, so parameter 5 is
    // rec_type and parameter 6 is msg_group_id.
    sqlite3_stmt* message = db.prepare(
        "insert into recommend_msg_table (web_id, id, createdate, content, msg_type, rec_type, "
        "msg_group_id) values (?,?,?,?,'tj',?,?)");
    sqlite3_stmt* attr = db.prepare(
        "insert into rec_msg_extend_attr (id, rec_sms_id, attr_value, attr_type_id) values "
        "(?,?,?,?)");
    size_t written = 0;
    for (const Value& item : reply) {
        const std::string id = std::to_string(item["id"].get<int64_t>());
        // insert() reports false for an id that is already in the set; the message is then skipped
        // with its attributes and not counted.
        if (!stored.insert(id).second) continue;
        const std::string kind = std::to_string(item["recType"].get<int64_t>());
        bindText(message, 1, kWebId);
        bindText(message, 2, id);
        bindText(message, 3, localDate(item["attime"]["time"].get<int64_t>()));
        bindText(message, 4, item["msgcontent"].get<std::string>());
        bindText(message, 5, kind);
        bindText(message, 6, kGroup);
        sqlite3_step(message);
        sqlite3_reset(message);
        ++written;
        // A kind without attribute types gets an empty list from the map, so no attribute rows are
        // written for it.
        for (const AttrType& type : types[kind]) {
            const auto field = item.find(type.name);
            bindText(attr, 1, std::to_string(attrId++));
            bindText(attr, 2, id);
            bindText(attr, 3,
                     field != item.end() && field->is_string() ? field->get<std::string>() : "");
            bindText(attr, 4, type.id);
            sqlite3_step(attr);
            sqlite3_reset(attr);
        }
    }
    sqlite3_finalize(message);
    sqlite3_finalize(attr);
    db.exec("COMMIT");
    return written;
}

// Counts the rows of every identity and type, which is enough because each sandbox starts with new
// stores. The connection is a new one and sees only committed rows, so work left in an open
// transaction would not be counted.
size_t storedMessages(const std::string& file) {
    RawDb db(file);
    sqlite3_stmt* st = db.prepare("select count(*) from recommend_msg_table");
    const size_t count = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    return count;
}

void BM_RecommendedReply(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Value reply = recommendedReply(count);
    setUpProcess();
    Pair pair;
    size_t stored = 0, referenceStored = 0;
    for (auto _ : state) {
        // Each iteration needs new stores: with the last iteration's rows still there, the
        // reference would find every id stored already and have nothing left to write.
        ClientSandbox sandbox;
        const std::string referenceFile = sandbox.file("reference.db");
        benchpairs::copySchema(RecommendMsgDb::filePath(), referenceFile);
        {
            // The attribute types as the client seeded them.
            RawDb db(RecommendMsgDb::filePath());
            // copySchema copies definitions but no rows. Without the attribute types the reference
            // would write no attributes and do less work than it should be timed for. Attaching
            // its file lets one statement copy them across, and `select *` fits because both
            // tables have the same definition.
            db.exec(("attach '" + referenceFile + "' as ref").c_str());
            db.exec(
                "insert into ref.rec_msg_extend_attr_type select * from rec_msg_extend_attr_type");
        }
        pair.run(
            state, [&] { (void)DealMsgGroup::storeRecommendedList(reply, kWebId); },
            [&] { referenceStored = referenceStoreRecommended(referenceFile, reply); });
        // Counted after both timed parts. Each iteration overwrites the count, so the check after
        // the loop looks at the last one.
        stored = storedMessages(RecommendMsgDb::filePath());
    }
    if (stored != static_cast<size_t>(count) || referenceStored != stored) {
        state.SkipWithError("the client or the reference did not store every message");
    }
    pair.report(state);
    state.counters["messages"] = count;
}

// The members stand in the order of the columns selected in referenceReadRecommended, since each
// row is filled by position.
struct RawRecommended {
    std::string id, createdate, content, msgType;
    int64_t recType;
};

size_t referenceReadRecommended(const std::string& file) {
    RawDb db(file);
    // The texts are copied into the rows because the pointers SQLite returns for a row stop being
    // valid at the next step.
    std::vector<RawRecommended> rows;
    // Messages with the same createdate keep the order in which they were inserted, because rowid
    // decides between them.
    sqlite3_stmt* st = db.prepare(
        "select id, createdate, content, msg_type, rec_type from recommend_msg_table where "
        "web_id=? and msg_type='tj' order by createdate, rowid");
    bindText(st, 1, kWebId);
    while (sqlite3_step(st) == SQLITE_ROW) {
        rows.push_back({columnText(st, 0), columnText(st, 1), columnText(st, 2), columnText(st, 3),
                        sqlite3_column_int64(st, 4)});
    }
    sqlite3_finalize(st);
    return rows.size();
}

void BM_RecommendedOpen(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Value reply = recommendedReply(count);
    setUpProcess();
    Pair pair;
    size_t shown = 0, read = 0;
    for (auto _ : state) {
        ClientSandbox sandbox;
        (void)referenceStoreRecommended(RecommendMsgDb::filePath(), reply);
        // Both pointers live outside the timed lambda, so that the screen can still be asked for
        // its rows afterwards and its destruction is not timed.
        std::shared_ptr<RecommendMsgViewController> screen;
        std::shared_ptr<platform::ui::Window> window;
        // The rows were put there untimed by the line before the screen is declared, and the
        // client and the reference read them from the same file.
        pair.run(
            state,
            [&] {
                screen = std::dynamic_pointer_cast<RecommendMsgViewController>(
                    platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
                        RecommendMsgViewController::kSceneIdentifier));
                window = show(screen, true);
                (void)screen->tableView()->visibleCells();
            },
            [&] { read = referenceReadRecommended(RecommendMsgDb::filePath()); });
        shown = screen->array().size();
        // Window and screen are released before the sandbox ends, whose destructor then finishes
        // queued work and clears the remaining UI state while the stores are still there.
        window.reset();
        screen.reset();
    }
    if (shown != read || read != static_cast<size_t>(count)) {
        state.SkipWithError("the screen or the reference did not read every message");
    }
    pair.report(state);
    state.counters["messages"] = count;
}

// --- the recipients ----------------------------------------------------------------------------

// The directory: 50 units of 60 teachers; unit ids 5000 to 5049.
Value directory() {
    // The keys differ from those in the service's reply (unitId here, unitid there) because this
    // list goes straight to writeUnitData, without passing through DealContact::unitDataElements.
    Value units = Value::array();
    for (int u = 0; u < kUnits; ++u) {
        Value people = Value::array();
        for (int m = 0; m < kMembers; ++m) {
            const std::string id = std::to_string(100000 + u * kMembers + m);
            people.push_back({{"teaId", id}, {"teaName", "老师" + id}});
        }
        units.push_back({{"unitType", "2"},
                         {"orgId", "3001"},
                         {"tPersonId", kWebId},
                         {"dfFlag", "0"},
                         {"unitName", "教研组" + std::to_string(u)},
                         {"unitId", std::to_string(5000 + u)},
                         {"layer", "3"},
                         {"leaf", "1"},
                         {"parentId", "3001"},
                         {"unitPerson", people}});
    }
    return units;
}

// The recipients reply's ids, each followed by ",": every other one a unit of the directory.
std::string recipientIds(int count) {
    std::string ids;
    for (int i = 0; i < count; ++i) {
        // Even positions walk through the units and start over after 50: i = 0 gives 5000, i = 2
        // gives 5001, i = 98 gives 5049 and i = 100 gives 5000 again. Odd positions give ids
        // outside the directory, such as 7000001. Of 100,000 ids, each unit is named 1,000 times.
        ids += std::to_string(i % 2 == 0 ? 5000 + i / 2 % kUnits : 7000000 + i) + ",";
    }
    return ids;
}

// Only text that a comma ends becomes a piece, so "5000,7000001," gives two while "5000,7000001"
// gives just the first. A caller whose list has no closing comma has to add one. Empty pieces are
// left out.
std::vector<std::string> split(const std::string& ids) {
    std::vector<std::string> pieces;
    size_t at = 0;
    for (size_t comma; (comma = ids.find(',', at)) != std::string::npos; at = comma + 1) {
        if (comma > at) pieces.push_back(ids.substr(at, comma - at));
    }
    return pieces;
}

// Replaces the whole set of one group: its old rows are deleted and the new ones inserted in a
// single transaction, so another connection sees either the old set or the new one. Repeated ids
// are not merged, as the benchmarks expect one row for each id given. It also serves, untimed, to
// fill the client's store.
void referenceWriteRecipients(const std::string& file, const std::vector<std::string>& ids,
                              const std::string& group = kGroup) {
    RawDb db(file);
    db.exec("BEGIN");
    sqlite3_stmt* remove = db.prepare("delete from group_info_table where msg_group_id=?");
    bindText(remove, 1, group);
    sqlite3_step(remove);
    sqlite3_finalize(remove);
    sqlite3_stmt* insert =
        db.prepare("insert into group_info_table (msg_group_id,dest_id) values (?,?)");
    for (const std::string& id : ids) {
        bindText(insert, 1, group);
        bindText(insert, 2, id);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.exec("COMMIT");
}

size_t storedRecipients(const std::string& file, const std::string& group = kGroup) {
    RawDb db(file);
    sqlite3_stmt* st = db.prepare("select count(*) from group_info_table where msg_group_id=?");
    bindText(st, 1, group);
    const size_t count = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    return count;
}

void BM_RecipientsWrite(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string ids = recipientIds(count);
    // Split once before the loop, so that neither side's time includes taking the text apart.
    const std::vector<std::string> pieces = split(ids);
    setUpProcess();
    Pair pair;
    size_t stored = 0, referenceStored = 0;
    for (auto _ : state) {
        ClientSandbox sandbox;
        const std::string referenceFile = sandbox.file("reference.db");
        benchpairs::copySchema(BektMsgGroupDB::filePath(), referenceFile);
        pair.run(
            state, [&] { BektMsgGroupDB::getBektDBInstance().replaceGroupInfo(kGroup, pieces); },
            [&] { referenceWriteRecipients(referenceFile, pieces); });
        stored = storedRecipients(BektMsgGroupDB::filePath());
        referenceStored = storedRecipients(referenceFile);
    }
    if (stored != static_cast<size_t>(count) || referenceStored != stored) {
        state.SkipWithError("the client or the reference did not write every recipient");
    }
    pair.report(state);
    state.counters["recipients"] = count;
}

// The chooser's object ids: `count` parents, five digits each, joined by ",", so that the
// request's address stays near 8 KiB.
std::string chosenParents(int count) {
    // Three parents give "40000,40001,40002", with no comma at the end. 1,500 of them make 1,500 x
    // 5 digits + 1,499 commas = 8,999 characters.
    std::string ids;
    for (int i = 0; i < count; ++i) ids += (i ? "," : "") + std::to_string(40000 + i);
    return ids;
}

void BM_ChosenRecipients(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string objectIds = chosenParents(count);
    // The added comma makes split() keep the last parent, which it would otherwise drop.
    const std::vector<std::string> pieces = split(objectIds + ",");
    const std::string group = "990001";
    platform::net::Response reply;
    reply.statusCode = 200;
    reply.headers.emplace("content-type", "application/json;charset=UTF-8");
    // The id goes in as a JSON number: {"_rc":"success","groupId":990001}. It has to be the same
    // `group` that is used for filling and counting, or the counts would look at another
    // conversation.
    reply.body = R"({"_rc":"success","groupId":)" + group + "}";
    setUpProcess();
    Pair pair;
    size_t stored = 0, referenceStored = 0;
    bool usable = true;
    for (auto _ : state) {
        ClientSandbox sandbox;
        const std::string referenceFile = sandbox.file("reference.db");
        benchpairs::copySchema(BektMsgGroupDB::filePath(), referenceFile);
        // The same class chosen before: its set is there to be replaced.
        referenceWriteRecipients(BektMsgGroupDB::filePath(), pieces, group);
        // The reference starts with the same old set, so its delete has as many rows to remove as
        // the client has to replace.
        referenceWriteRecipients(referenceFile, pieces, group);
        RequestRunLog runLog(ConversationIdExchange::kPageId, ConversationIdExchange::kRequestName,
                             ConversationIdExchange::kPath);
        runLog.begin("");
        pair.run(
            state,
            [&] {
                // finish() stands before `&& usable`, so it runs in every iteration even after a
                // failure, while one failure is enough to keep `usable` false to the end.
                usable = ConversationIdExchange::finish(ConversationIdExchange::Kind::Recipient,
                                                        objectIds, reply, runLog)
                                 .outcome == ConversationIdExchange::Outcome::Usable &&
                         usable;
            },
            [&] { referenceWriteRecipients(referenceFile, pieces, group); });
        stored = storedRecipients(BektMsgGroupDB::filePath(), group);
        referenceStored = storedRecipients(referenceFile, group);
    }
    if (!usable || stored != static_cast<size_t>(count) || referenceStored != stored) {
        state.SkipWithError("the client or the reference did not record every recipient");
    }
    pair.report(state);
    state.counters["recipients"] = count;
}

// The detail's names as a careful C programmer would make them: the unit names read once into a
// hash table, the stored recipients read once, every id looked up there.
size_t referenceNames(const std::string& directoryFile, const std::string& storeFile,
                      const std::string& destId) {
    std::unordered_map<std::string, std::string> units;
    {
        RawDb db(directoryFile);
        // emplace keeps the first name it gets for an id, so the row with the lowest rowid wins if
        // a unit is stored more than once.
        sqlite3_stmt* st = db.prepare("select unit_id, unit_name from unit_table order by rowid");
        while (sqlite3_step(st) == SQLITE_ROW) units.emplace(columnText(st, 0), columnText(st, 1));
        sqlite3_finalize(st);
    }
    // Ids outside the directory get the text kNotInDirectory instead of being left out, so the
    // number of names stays equal to the number of ids.
    const auto nameOf = [&](const std::string& id) {
        const auto it = units.find(id);
        return it == units.end() ? PremissionUnitDB::kNotInDirectory : it->second;
    };
    std::string groupName;
    {
        RawDb db(storeFile);
        sqlite3_stmt* st = db.prepare(
            "select dest_id from group_info_table where msg_group_id=? order by dest_id");
        bindText(st, 1, kGroup);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // The comma goes in front of every name but the first, which is recognized by the text
            // still being empty.
            groupName += (groupName.empty() ? "" : ",") + nameOf(columnText(st, 0));
        }
        sqlite3_finalize(st);
    }
    std::vector<std::string> names;
    for (const std::string& id : split(destId)) names.push_back(nameOf(id));
    return names.size();
}

void BM_GroupDetailOpen(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string ids = recipientIds(count);
    const std::vector<std::string> pieces = split(ids);
    const Value units = directory();
    setUpProcess();
    Pair pair;
    size_t shown = 0, named = 0;
    for (auto _ : state) {
        ClientSandbox sandbox;
        if (!PremissionUnitDB::premissionUnitDBInstance().writeUnitData(kWebId, "0", units)) {
            state.SkipWithError("the client did not store the directory");
        }
        // The same ids are stored as recipients here and handed to the screen by setDestId below,
        // so the stored set and the full list match for both sides.
        referenceWriteRecipients(BektMsgGroupDB::filePath(), pieces);
        std::shared_ptr<SeeGroupDetailViewController> detail;
        std::shared_ptr<platform::ui::Window> window;
        pair.run(
            state,
            [&] {
                detail = std::dynamic_pointer_cast<SeeGroupDetailViewController>(
                    platform::ui::Storyboard::main()->instantiateViewControllerWithIdentifier(
                        SeeGroupDetailViewController::kSceneIdentifier));
                // The conversation and its ids are set before show(), so that the screen already
                // has them when it is laid out.
                detail->setMsgGroupId(kGroup);
                detail->setMsgType("gg");
                detail->setDestId(ids);
                detail->setDestUserType("0");
                detail->setDestInfo("教研组");
                window = show(detail, false);
                (void)detail->collectionView()->visibleCells();
            },
            [&] {
                named = referenceNames(Database::dataFilePath(), BektMsgGroupDB::filePath(), ids);
            });
        shown = detail->names().size();
        window.reset();
        detail.reset();
    }
    // Ids unknown to the directory and repeated ones count as well, so both sides have to arrive
    // at exactly `count` names.
    if (shown != named || named != static_cast<size_t>(count)) {
        state.SkipWithError("the detail or the reference did not name every recipient");
    }
    pair.report(state);
    state.counters["recipients"] = count;
}

}  // namespace

// No iteration count is given, so the library chooses it from the client's time alone and may call
// the function more than once. Each call builds its input again and starts with a new Pair.
BENCHMARK(BM_RecommendedReply)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecommendedOpen)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecipientsWrite)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChosenRecipients)->Arg(1500)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupDetailOpen)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
