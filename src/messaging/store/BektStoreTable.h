#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/StoreFrame.h"
#include "platform/foundation/Lock.h"
#include "platform/foundation/Value.h"

// What the three tables of "msg_group.db" share: the store's frame and the one recursive lock of
// BektMsgGroupDB (an operation that spans tables holds it from its first step to its last), the
// record names of their start and end records and the file's class operations.
class BektStoreTable {
  public:
    // Every item of a merge's `list` read by `read` (an optional row) before anything is
    // written, so that an unreadable item stores nothing: nothing when `list` is not an array or
    // one of its items cannot be read.
    template <class Read>
    static auto readEvery(const platform::Value& list, Read read) -> std::optional<
        std::vector<typename std::invoke_result_t<Read, const platform::Value&>::value_type>> {
        std::vector<typename std::invoke_result_t<Read, const platform::Value&>::value_type> rows;
        if (!list.is_array()) return std::nullopt;
        for (const platform::Value& item : list) {
            auto row = read(item);
            if (!row) return std::nullopt;
            rows.push_back(std::move(*row));
        }
        return rows;
    }

  protected:
    // The names the tables' bodies work with.
    using Connection = platform::db::Connection;
    using Statement = platform::db::Statement;
    using Kind = StoreFrame::Kind;
    static constexpr int kOk = platform::db::kOk;
    static constexpr int kRow = platform::db::kRow;
    static constexpr int kDone = platform::db::kDone;

    BektStoreTable(const StoreFrame& frame, platform::RecursiveLock& lock)
        : frame_(frame), lock_(lock) {}

    static inline const std::string kQueryName = "查询数据表";
    static inline const std::string kInsertName = "插入数据表";
    static inline const std::string kUpdateName = "更新数据表";
    static inline const std::string kDeleteName = "删除数据表记录";
    // A draw is repeated while the id is taken; the bound only matters for a table that holds
    // nearly all 899999 ids.
    static constexpr int kMaxDraws = 1000;

    static std::string filePath();
    static std::string randomSixDigitId();

    // The store's file opened on `db` for several reads of one operation, without a record;
    // null when it cannot be opened: each read then opens the file itself, and records its
    // failure, as it does alone.
    platform::db::Connection* openShared(platform::db::Connection& db);
    // The text of the first column of the first row of `sql` bound to one id, read on `shared`
    // when given, else on a connection of its own; "" when there is no row (failures recorded).
    std::string firstText(const std::string& sql, const std::string& id,
                          const std::string& location, platform::db::Connection* shared = nullptr);
    // Runs a delete bound to one group id; false (and the failure recorded) when it did not run.
    bool runDelete(platform::db::Connection& db, const std::string& sql,
                   const std::string& msgGroupId, const std::string& location);

    const StoreFrame& frame_;
    platform::RecursiveLock& lock_;
};
