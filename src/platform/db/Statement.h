#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Result.h"
#include "platform/foundation/Value.h"

struct sqlite3_stmt;

namespace platform::db {

class StatementPool;

// A prepared statement (RAII over sqlite3_stmt, finalized on destruction). Nothing throws: every
// call answers SQLite's result code (kOk, kRow, kDone or an error), and a call on an empty
// statement answers kMisuse. Made by Connection::prepare, or by Connection::prepareCached: such a
// statement goes back (reset, bindings cleared) to its connection's pool when it is finalized or
// destroyed, while the connection is still open.
//
// Parameters are bound by 1-based index or by name (":id", "@id", "$id"; a bare "id" is looked up
// with those prefixes). Texts and blobs are copied at bind time, so temporaries are safe.
class Statement {
  public:
    // What rowObject writes for a NULL column.
    enum class NullAs {
        Absent,  // the key is left out
        Null,    // the key holds JSON null
        Empty,   // the key holds ""
    };

    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Statement(sqlite3_stmt* stmt, std::weak_ptr<StatementPool> home)
        : stmt_(stmt), home_(std::move(home)) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return stmt_ != nullptr; }
    explicit operator bool() const { return valid(); }
    sqlite3_stmt* handle() const { return stmt_; }
    // The statement's SQL as prepared ("" when empty).
    std::string sql() const;
    int finalize();
    // Gives up the statement without finalizing it; the caller owns the handle.
    sqlite3_stmt* release();

    // --- binding -------------------------------------------------------------------------------
    int parameterCount() const;
    // 1-based index of a named parameter, 0 when the statement has none of that name.
    int parameterIndex(std::string_view name) const;

    [[nodiscard]] int bindText(int index, std::string_view text);
    [[nodiscard]] int bindText(int index, const std::string& text) {
        return bindText(index, std::string_view(text));
    }
    // A null pointer binds NULL.
    [[nodiscard]] int bindText(int index, const char* text);
    // Absent binds NULL; "" binds the empty text.
    [[nodiscard]] int bindText(int index, const std::optional<std::string>& text);
    [[nodiscard]] int bindInt64(int index, int64_t value);
    [[nodiscard]] int bindInt(int index, int value);
    [[nodiscard]] int bindDouble(int index, double value);
    [[nodiscard]] int bindNull(int index);
    // Raw bytes; an empty blob is a zero-length blob, not NULL.
    [[nodiscard]] int bindBlob(int index, std::string_view bytes);

    // By name; kRange when the statement has no such parameter.
    [[nodiscard]] int bindText(std::string_view name, std::string_view text);
    [[nodiscard]] int bindText(std::string_view name, const std::string& text);
    [[nodiscard]] int bindText(std::string_view name, const char* text);
    [[nodiscard]] int bindText(std::string_view name, const std::optional<std::string>& text);
    [[nodiscard]] int bindInt64(std::string_view name, int64_t value);
    [[nodiscard]] int bindInt(std::string_view name, int value);
    [[nodiscard]] int bindDouble(std::string_view name, double value);
    [[nodiscard]] int bindNull(std::string_view name);
    [[nodiscard]] int bindBlob(std::string_view name, std::string_view bytes);

    // --- running -------------------------------------------------------------------------------
    // kRow while rows come, kDone at the end, else the error code.
    [[nodiscard]] int step();
    // Makes the statement ready to run again; bindings stay.
    int reset();
    int clearBindings();

    // --- columns of the current row (0-based) --------------------------------------------------
    int columnCount() const;
    std::string columnName(int column) const;
    // kInteger, kFloat, kText, kBlob or kNull.
    int columnType(int column) const;
    bool columnIsNull(int column) const;
    // The column as text (SQLite's conversion of numbers); "" for NULL.
    std::string columnText(int column) const;
    // The column as text; nothing for NULL.
    std::optional<std::string> columnOptionalText(int column) const;
    int64_t columnInt64(int column) const;
    int columnInt(int column) const;
    double columnDouble(int column) const;
    std::string columnBlob(int column) const;

    // The current row as an object of texts keyed by column name, in column order. A NULL
    // column follows `nulls`: by default its key is left out.
    OrderedValue rowObject(NullAs nulls = NullAs::Absent) const;

    // The text of the connection's last error.
    std::string errorMessage() const;

  private:
    template <typename Bind>
    [[nodiscard]] int bindNamed(std::string_view name, Bind bind);

    sqlite3_stmt* stmt_ = nullptr;
    // The pool of the connection that lent this statement; empty for one of its own.
    std::weak_ptr<StatementPool> home_;
};

}  // namespace platform::db
