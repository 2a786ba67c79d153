// The handle wrappers of the stand-in: a connection with its cache of
// prepared statements, and one use of a statement.
#include <sqlite3.h>

#include "ce_store.h"

namespace ce_store {

Connection::~Connection() { close(); }

// Any database already open is closed first, even if the new one then fails to open.
int Connection::open(const std::string& path, int flags) {
    close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must be released;
        // closing null does nothing.
        sqlite3_close_v2(db);
        return rc;
    }
    // Results stay primary codes, so callers can compare them with SQLITE_BUSY and the like
    // directly.
    sqlite3_extended_result_codes(db, 0);
    db_ = db;
    return SQLITE_OK;
}

void Connection::close() {
    // Statements go first: sqlite3_close_v2 keeps the connection alive behind the scenes while one
    // is left, which would delay the release of the file. No Query may outlive this call, since
    // its statement is freed here.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    cache_.clear();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

int Connection::exec(const char* sql) {
    if (db_ == nullptr) return SQLITE_MISUSE;
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

// The connection owns the statement and lends it out. Two live queries with the same SQL would
// share one statement and disturb each other. A failed prepare is not cached, so the next call
// tries again.
sqlite3_stmt* Connection::prepare(const char* sql, int* rc) {
    if (db_ == nullptr) {
        *rc = SQLITE_MISUSE;
        return nullptr;
    }
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
        *rc = SQLITE_OK;
        return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    *rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (*rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    cache_.emplace(sql, stmt);
    return stmt;
}

// ---- Query ----

Query::Query(Connection& conn, const char* sql) { stmt_ = conn.prepare(sql, &rc_); }

// Returns the statement to the cache ready for reuse. The reset also ends the read that an
// unfinished SELECT holds open, and clearing keeps old values out of the next use.
Query::~Query() {
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

// The first error stays in rc_, later binds are skipped and step returns it, so a chain needs one
// check. SQLite copies the value, which may die before step.
Query& Query::blob(int i, std::string_view value) {
    // A non-null pointer keeps an empty value a zero-length BLOB, not NULL.
    if (rc_ == SQLITE_OK)
        rc_ = sqlite3_bind_blob64(stmt_, i, value.empty() ? "" : value.data(), value.size(),
                                  SQLITE_TRANSIENT);
    return *this;
}

Query& Query::text(int i, std::string_view value) {
    if (rc_ == SQLITE_OK)
        rc_ = sqlite3_bind_text64(stmt_, i, value.empty() ? "" : value.data(), value.size(),
                                  SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Query& Query::integer(int i, int64_t value) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, i, value);
    return *this;
}

int Query::step() {
    if (rc_ != SQLITE_OK) return rc_;
    return sqlite3_step(stmt_);
}

int64_t Query::column_int(int i) const { return sqlite3_column_int64(stmt_, i); }

// The size is asked after the blob, so that it fits the form just fetched. NULL and a zero-length
// value both give "".
std::string Query::column_bytes(int i) const {
    const void* p = sqlite3_column_blob(stmt_, i);
    int n = sqlite3_column_bytes(stmt_, i);
    if (p == nullptr || n <= 0) return {};
    return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

// Points into SQLite's memory without a copy: valid only until the next step or the end of this
// query.
std::string_view Query::column_view(int i) const {
    const void* p = sqlite3_column_blob(stmt_, i);
    int n = sqlite3_column_bytes(stmt_, i);
    if (p == nullptr || n <= 0) return {};
    return std::string_view(static_cast<const char*>(p), static_cast<size_t>(n));
}

// ---- DirectQuery ----

DirectQuery::DirectQuery(Connection& conn, const char* sql) { stmt_ = conn.prepare(sql, &rc_); }

// Clearing also drops the pointers to the caller's memory that the cached statement would
// otherwise keep.
DirectQuery::~DirectQuery() {
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

// Unlike Query, nothing is copied: the bytes of `value` must stay alive and unchanged until this
// object is destroyed or the parameter is bound again.
DirectQuery& DirectQuery::text(int i, std::string_view value) {
    // A non-null pointer keeps an empty value empty, not NULL.
    if (rc_ == SQLITE_OK)
        rc_ = sqlite3_bind_text64(stmt_, i, value.empty() ? "" : value.data(), value.size(),
                                  SQLITE_STATIC, SQLITE_UTF8);
    return *this;
}

DirectQuery& DirectQuery::blob(int i, std::string_view value) {
    if (rc_ == SQLITE_OK)
        rc_ = sqlite3_bind_blob64(stmt_, i, value.empty() ? "" : value.data(), value.size(),
                                  SQLITE_STATIC);
    return *this;
}

DirectQuery& DirectQuery::integer(int i, int64_t value) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, i, value);
    return *this;
}

int DirectQuery::step() { return rc_ == SQLITE_OK ? sqlite3_step(stmt_) : rc_; }

}  // namespace ce_store
