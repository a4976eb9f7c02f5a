#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "platform/foundation/Value.h"

namespace platform::db {

// A prepared statement (RAII over sqlite3_stmt, finalized on destruction). Nothing throws: every
// call answers SQLite's result code (SQLITE_OK, SQLITE_ROW, SQLITE_DONE or an error), and a call
// on an empty statement answers SQLITE_MISUSE. Made by Connection::prepare.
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

    // --- binding -------------------------------------------------------------------------------
    int parameterCount() const;
    // 1-based index of a named parameter, 0 when the statement has none of that name.
    int parameterIndex(std::string_view name) const;

    int bindText(int index, std::string_view text);
    int bindText(int index, const std::string& text) {
        return bindText(index, std::string_view(text));
    }
    // A null pointer binds NULL.
    int bindText(int index, const char* text);
    // Absent binds NULL; "" binds the empty text.
    int bindText(int index, const std::optional<std::string>& text);
    int bindInt64(int index, int64_t value);
    int bindInt(int index, int value);
    int bindDouble(int index, double value);
    int bindNull(int index);
    // Raw bytes; an empty blob is a zero-length blob, not NULL.
    int bindBlob(int index, std::string_view bytes);

    // By name; SQLITE_RANGE when the statement has no such parameter.
    int bindText(std::string_view name, std::string_view text);
    int bindText(std::string_view name, const std::string& text);
    int bindText(std::string_view name, const char* text);
    int bindText(std::string_view name, const std::optional<std::string>& text);
    int bindInt64(std::string_view name, int64_t value);
    int bindInt(std::string_view name, int value);
    int bindDouble(std::string_view name, double value);
    int bindNull(std::string_view name);
    int bindBlob(std::string_view name, std::string_view bytes);

    // --- running -------------------------------------------------------------------------------
    // SQLITE_ROW while rows come, SQLITE_DONE at the end, else the error code.
    int step();
    // Makes the statement ready to run again; bindings stay.
    int reset();
    int clearBindings();

    // --- columns of the current row (0-based) --------------------------------------------------
    int columnCount() const;
    std::string columnName(int column) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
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
    int bindNamed(std::string_view name, Bind bind);

    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace platform::db
