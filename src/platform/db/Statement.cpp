/*
 * Wraps one compiled SQLite statement: values are bound by index or name, step runs it, and the
 * column methods read the current row. Binding by name looks up the index and then takes the same
 * path as binding by index. A statement has either no home, and is finalized at its end, or a weak
 * link to a pool that takes it back. Without a handle, binding and stepping answer SQLITE_MISUSE
 * and the readers answer empty or zero values.
 */
#include "platform/db/Statement.h"

#include <sqlite3.h>

#include <utility>

#include "platform/db/StatementPool.h"

namespace platform::db {

Statement::~Statement() {
    finalize();
}

// The handle moves together with its link to the pool, and the source is emptied, so only one
// object ends the statement.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), home_(std::move(other.home_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // What this object held is finalized or given back first, before its handle is
        // overwritten.
        finalize();
        stmt_ = std::exchange(other.stmt_, nullptr);
        home_ = std::move(other.home_);
    }
    return *this;
}

std::string Statement::sql() const {
    const char* text = stmt_ ? sqlite3_sql(stmt_) : nullptr;
    return text ? std::string(text) : std::string();
}

// Can be called repeatedly: the handle is cleared on both paths, and a second call answers
// SQLITE_OK. A pooled statement goes back while its pool lives; once the pool is gone, lock fails
// and the statement is finalized here.
int Statement::finalize() {
    if (!stmt_) return SQLITE_OK;
    if (auto pool = home_.lock()) {
        home_.reset();
        pool->giveBack(std::exchange(stmt_, nullptr));
        return SQLITE_OK;
    }
    // sqlite3_finalize repeats the last step's error; the statement is gone either way.
    int rc = sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return rc;
}

// Gives up the handle without finalizing it or returning it to the pool, so the caller must see to
// its end. Connection::prepareCached uses this to move a fresh statement under the pool's care.
sqlite3_stmt* Statement::release() {
    home_.reset();
    return std::exchange(stmt_, nullptr);
}

int Statement::parameterCount() const {
    return stmt_ ? sqlite3_bind_parameter_count(stmt_) : 0;
}

// SQLite numbers parameters from 1, so 0 means not found. The name is tried as given first; "id"
// is then tried as ":id", "@id" and "$id", and the first match wins. A name that already has a
// prefix gets no second try.
int Statement::parameterIndex(std::string_view name) const {
    if (!stmt_ || name.empty()) return 0;
    std::string key(name);
    int index = sqlite3_bind_parameter_index(stmt_, key.c_str());
    if (index != 0 || key.front() == ':' || key.front() == '@' || key.front() == '$' ||
        key.front() == '?') {
        return index;
    }
    for (char prefix : {':', '@', '$'}) {
        index = sqlite3_bind_parameter_index(stmt_, (prefix + key).c_str());
        if (index != 0) return index;
    }
    return 0;
}

int Statement::bindText(int index, std::string_view text) {
    if (!stmt_) return SQLITE_MISUSE;
    // A null data pointer would bind NULL; an empty view must still bind "".
    const char* data = text.data() ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
    // away before step.
    return sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// A null pointer binds SQL NULL, which is not the same value as the empty text.
int Statement::bindText(int index, const char* text) {
    return text ? bindText(index, std::string_view(text)) : bindNull(index);
}

int Statement::bindText(int index, const std::optional<std::string>& text) {
    return text ? bindText(index, std::string_view(*text)) : bindNull(index);
}

int Statement::bindInt64(int index, int64_t value) {
    return stmt_ ? sqlite3_bind_int64(stmt_, index, value) : SQLITE_MISUSE;
}

int Statement::bindInt(int index, int value) {
    return stmt_ ? sqlite3_bind_int(stmt_, index, value) : SQLITE_MISUSE;
}

int Statement::bindDouble(int index, double value) {
    return stmt_ ? sqlite3_bind_double(stmt_, index, value) : SQLITE_MISUSE;
}

int Statement::bindNull(int index) {
    return stmt_ ? sqlite3_bind_null(stmt_, index) : SQLITE_MISUSE;
}

int Statement::bindBlob(int index, std::string_view bytes) {
    if (!stmt_) return SQLITE_MISUSE;
    // Binding a blob through a null pointer would store NULL. A zeroblob of length 0 keeps an
    // empty value an empty blob.
    if (bytes.empty()) return sqlite3_bind_zeroblob(stmt_, index, 0);
    return sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

// Shared by the overloads that take a name. An unknown name answers SQLITE_RANGE and leaves the
// bindings as they were; otherwise the callback binds at the index found.
template <typename Bind>
int Statement::bindNamed(std::string_view name, Bind bind) {
    if (!stmt_) return SQLITE_MISUSE;
    int index = parameterIndex(name);
    return index == 0 ? SQLITE_RANGE : bind(index);
}

int Statement::bindText(std::string_view name, std::string_view text) {
    return bindNamed(name, [&](int i) { return bindText(i, text); });
}
int Statement::bindText(std::string_view name, const std::string& text) {
    return bindNamed(name, [&](int i) { return bindText(i, text); });
}
int Statement::bindText(std::string_view name, const char* text) {
    return bindNamed(name, [&](int i) { return bindText(i, text); });
}
// An empty optional ends up as SQL NULL through the index overload.
int Statement::bindText(std::string_view name, const std::optional<std::string>& text) {
    return bindNamed(name, [&](int i) { return bindText(i, text); });
}
int Statement::bindInt64(std::string_view name, int64_t value) {
    return bindNamed(name, [&](int i) { return bindInt64(i, value); });
}
int Statement::bindInt(std::string_view name, int value) {
    return bindNamed(name, [&](int i) { return bindInt(i, value); });
}
int Statement::bindDouble(std::string_view name, double value) {
    return bindNamed(name, [&](int i) { return bindDouble(i, value); });
}
int Statement::bindNull(std::string_view name) {
    return bindNamed(name, [&](int i) { return bindNull(i); });
}
int Statement::bindBlob(std::string_view name, std::string_view bytes) {
    return bindNamed(name, [&](int i) { return bindBlob(i, bytes); });
}

// Answers SQLITE_ROW while there is a row to read and SQLITE_DONE at the end; other codes are
// errors.
int Statement::step() {
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

// Makes the statement ready to run again but keeps its bindings. The code repeats the error of the
// last step, if it had one.
int Statement::reset() {
    return stmt_ ? sqlite3_reset(stmt_) : SQLITE_MISUSE;
}

// Parameters read as NULL after this, until they are bound again.
int Statement::clearBindings() {
    return stmt_ ? sqlite3_clear_bindings(stmt_) : SQLITE_MISUSE;
}

int Statement::columnCount() const {
    return stmt_ ? sqlite3_column_count(stmt_) : 0;
}

std::string Statement::columnName(int column) const {
    const char* name = stmt_ ? sqlite3_column_name(stmt_, column) : nullptr;
    return name ? std::string(name) : std::string();
}

int Statement::columnType(int column) const {
    return stmt_ ? sqlite3_column_type(stmt_, column) : SQLITE_NULL;
}

bool Statement::columnIsNull(int column) const {
    return columnType(column) == SQLITE_NULL;
}

std::optional<std::string> Statement::columnOptionalText(int column) const {
    // The type is asked before the text is fetched, because the fetch may convert the value and
    // the type is then no longer reliable.
    if (!stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    // Text first, then its length (the documented safe order).
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    if (!text) return std::string();
    // Built with SQLite's byte count, so a zero byte inside the text does not cut it short.
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

// NULL and the empty text look the same here; columnOptionalText keeps them apart.
std::string Statement::columnText(int column) const {
    return columnOptionalText(column).value_or(std::string());
}

int64_t Statement::columnInt64(int column) const {
    return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

int Statement::columnInt(int column) const {
    return stmt_ ? sqlite3_column_int(stmt_, column) : 0;
}

double Statement::columnDouble(int column) const {
    return stmt_ ? sqlite3_column_double(stmt_, column) : 0.0;
}

std::string Statement::columnBlob(int column) const {
    if (!stmt_) return std::string();
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    // SQLite gives a null pointer for a blob of length zero, so NULL and an empty blob both answer
    // an empty string.
    if (!data || size <= 0) return std::string();
    return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Values go in as text whatever their storage class, so an integer 7 becomes "7". For a NULL
// column the argument decides between null, an empty string and, for other settings, no key at
// all.
OrderedValue Statement::rowObject(NullAs nulls) const {
    OrderedValue row = OrderedValue::object();
    int count = columnCount();
    for (int i = 0; i < count; ++i) {
        std::optional<std::string> text = columnOptionalText(i);
        if (text) {
            row[columnName(i)] = std::move(*text);
        } else if (nulls == NullAs::Null) {
            row[columnName(i)] = nullptr;
        } else if (nulls == NullAs::Empty) {
            row[columnName(i)] = "";
        }
    }
    return row;
}

// SQLite keeps the error per connection, so the text belongs to the latest call on that
// connection, which may have been made by another statement.
std::string Statement::errorMessage() const {
    sqlite3* db = stmt_ ? sqlite3_db_handle(stmt_) : nullptr;
    return db ? std::string(sqlite3_errmsg(db)) : std::string("no statement");
}

}  // namespace platform::db
