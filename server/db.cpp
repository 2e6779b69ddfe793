#include "server/db.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

SqlValue SqlInt(int64_t v) {
    SqlValue r;
    r.kind = SqlValue::INT;
    r.i = v;
    return r;
}
SqlValue SqlText(std::string v) {
    SqlValue r;
    r.kind = SqlValue::TEXT;
    r.s = std::move(v);
    return r;
}
SqlValue SqlBlob(std::string v) {
    SqlValue r;
    r.kind = SqlValue::BLOB;
    r.s = std::move(v);
    return r;
}
SqlValue SqlNull() { return SqlValue{}; }

int64_t AsInt(const SqlValue& v) {
    if (v.kind == SqlValue::INT) return v.i;
    if (v.kind != SqlValue::TEXT) return 0;
    char* end = nullptr;
    long long n = std::strtoll(v.s.c_str(), &end, 10);
    return end && *end == 0 && !v.s.empty() ? n : 0;
}

void SqlConnection::Rollback() {
    try {
        Run("ROLLBACK");
    } catch (const SqlError&) {
        // Nothing was open, or the connection is gone: either way nothing
        // of the transaction remains.
    }
}

bool IsPostgresAddress(const std::string& a) {
    if (a.rfind("postgresql://", 0) == 0 || a.rfind("postgres://", 0) == 0) return true;
    // A key=value connection string ("host=db dbname=scores password=..."):
    // a first word of letters and underscores followed by "=".
    size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    for (size_t i = 0; i < eq; i++) {
        if (!std::islower((unsigned char)a[i]) && a[i] != '_') return false;
    }
    return true;
}

std::string PrintableAddress(const std::string& a) {
    if (!IsPostgresAddress(a)) return a;
    std::string out = a;
    if (a.find("://") != std::string::npos) {
        // postgresql://user:PASSWORD@host/db?...&password=PASSWORD&...
        size_t scheme = out.find("://") + 3;
        size_t query = out.find('?', scheme);
        size_t at = out.rfind('@', query == std::string::npos ? std::string::npos : query);
        if (at != std::string::npos && at >= scheme) {
            size_t colon = out.find(':', scheme);
            if (colon != std::string::npos && colon < at) out = out.substr(0, colon + 1) + "***" + out.substr(at);
        }
        query = out.find('?', scheme);
        for (size_t p = query; p != std::string::npos && p < out.size(); p = out.find('&', p + 1)) {
            if (out.compare(p + 1, 9, "password=") != 0) continue;
            size_t v = p + 10, end = out.find('&', v);
            out = out.substr(0, v) + "***" + (end == std::string::npos ? "" : out.substr(end));
        }
        return out;
    }
    // key=value pairs, values bare or in single quotes with \ escapes.
    std::string masked;
    size_t i = 0;
    while (i < out.size()) {
        size_t eq = out.find('=', i);
        if (eq == std::string::npos) {
            masked += out.substr(i);
            break;
        }
        std::string key = out.substr(i, eq - i);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        size_t k = key.find_last_of(" \t");
        std::string bare = k == std::string::npos ? key : key.substr(k + 1);
        masked += out.substr(i, eq + 1 - i);
        size_t v = eq + 1;
        while (v < out.size() && (out[v] == ' ' || out[v] == '\t')) masked += out[v++];
        size_t end = v;
        if (end < out.size() && out[end] == '\'') {
            for (end++; end < out.size() && out[end] != '\''; end++) {
                if (out[end] == '\\') end++;
            }
            end = std::min(end + 1, out.size());
        } else {
            while (end < out.size() && out[end] != ' ' && out[end] != '\t') end++;
        }
        masked += bare == "password" ? std::string("***") : out.substr(v, end - v);
        i = end;
    }
    return masked;
}

namespace {
class SqliteConnection : public SqlConnection {
public:
    explicit SqliteConnection(const std::string& path) {
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw SqlError("cannot open the SQLite database \"" + path + "\": " + msg);
        }
        // Several threads and processes share the file: readers never wait
        // for the writer in WAL mode, and a writer waits its turn rather
        // than failing at once.
        sqlite3_busy_timeout(db_, 10000);
        Run("PRAGMA journal_mode=WAL", {});
        // FULL: a commit returns only once the write-ahead log is on disk, so
        // a game answered 202 survives a power loss (NORMAL would sync only
        // at checkpoints and could lose the last commits).
        Run("PRAGMA synchronous=FULL", {});
        Run("PRAGMA foreign_keys=ON", {});
    }
    ~SqliteConnection() override {
        for (auto& [sql, st] : statements_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }
    std::vector<SqlRow> Run(const std::string& sql, const std::vector<SqlValue>& params) override {
        sqlite3_stmt*& st = statements_[sql];
        if (!st) {
            if (sqlite3_prepare_v2(db_, sql.c_str(), (int)sql.size(), &st, nullptr) != SQLITE_OK) {
                std::string msg = sqlite3_errmsg(db_);
                statements_.erase(sql);
                throw SqlError("SQLite: " + msg);
            }
        }
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        for (size_t i = 0; i < params.size(); i++) {
            const SqlValue& p = params[i];
            int n = (int)i + 1;
            switch (p.kind) {
                case SqlValue::NUL: sqlite3_bind_null(st, n); break;
                case SqlValue::INT: sqlite3_bind_int64(st, n, p.i); break;
                case SqlValue::TEXT: sqlite3_bind_text(st, n, p.s.data(), (int)p.s.size(), SQLITE_TRANSIENT); break;
                case SqlValue::BLOB: sqlite3_bind_blob(st, n, p.s.data(), (int)p.s.size(), SQLITE_TRANSIENT); break;
            }
        }
        std::vector<SqlRow> rows;
        for (;;) {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                std::string msg = sqlite3_errmsg(db_);
                sqlite3_reset(st);
                throw SqlError("SQLite: " + msg);
            }
            int cols = sqlite3_column_count(st);
            SqlRow row(cols);
            for (int c = 0; c < cols; c++) {
                int type = sqlite3_column_type(st, c);
                if (type == SQLITE_NULL) continue;
                if (type == SQLITE_INTEGER) {
                    row[c] = SqlInt(sqlite3_column_int64(st, c));
                    continue;
                }
                const void* data = type == SQLITE_BLOB ? sqlite3_column_blob(st, c) : (const void*)sqlite3_column_text(st, c);
                int len = sqlite3_column_bytes(st, c);
                std::string s(static_cast<const char*>(data), data ? (size_t)len : 0);
                row[c] = type == SQLITE_BLOB ? SqlBlob(std::move(s)) : SqlText(std::move(s));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(st);
        return rows;
    }
    int64_t Changes() override { return sqlite3_changes64(db_); }
    bool IsPostgres() const override { return false; }
    void Begin() override { Run("BEGIN IMMEDIATE", {}); }

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

class PostgresConnection : public SqlConnection {
public:
    explicit PostgresConnection(const std::string& address) {
        conn_ = PQconnectdb(address.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
            throw SqlError("cannot connect to PostgreSQL at " + PrintableAddress(address) + ": " + msg);
        }
        Run("SET client_min_messages = warning", {});
    }
    ~PostgresConnection() override { PQfinish(conn_); }
    std::vector<SqlRow> Run(const std::string& sql, const std::vector<SqlValue>& params) override {
        // Prepared once per connection: the queries are few and fixed.
        auto it = prepared_.find(sql);
        if (it == prepared_.end()) {
            std::string name = "q" + std::to_string(prepared_.size());
            PGresult* r = PQprepare(conn_, name.c_str(), Renumber(sql).c_str(), 0, nullptr);
            bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            std::string msg = ok ? "" : PQerrorMessage(conn_);
            PQclear(r);
            if (!ok) throw SqlError("PostgreSQL: " + Trim(msg));
            it = prepared_.emplace(sql, name).first;
        }
        std::vector<std::string> text(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size()), formats(params.size());
        for (size_t i = 0; i < params.size(); i++) {
            const SqlValue& p = params[i];
            if (p.kind == SqlValue::NUL) continue;
            text[i] = p.kind == SqlValue::INT ? std::to_string(p.i) : p.s;
            values[i] = text[i].data();
            lengths[i] = (int)text[i].size();
            formats[i] = p.kind == SqlValue::BLOB ? 1 : 0;
        }
        PGresult* r = PQexecPrepared(conn_, it->second.c_str(), (int)params.size(), values.data(), lengths.data(),
                                     formats.data(), 0);
        ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string msg = PQerrorMessage(conn_);
            PQclear(r);
            throw SqlError("PostgreSQL: " + Trim(msg));
        }
        std::vector<SqlRow> rows;
        int n = PQntuples(r), cols = PQnfields(r);
        for (int i = 0; i < n; i++) {
            SqlRow row(cols);
            for (int c = 0; c < cols; c++) {
                if (PQgetisnull(r, i, c)) continue;
                const char* v = PQgetvalue(r, i, c);
                if (PQftype(r, c) == 17) {  // bytea, sent back in its hex text form
                    size_t len = 0;
                    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &len);
                    row[c] = SqlBlob(std::string(reinterpret_cast<char*>(raw), len));
                    PQfreemem(raw);
                } else {
                    row[c] = SqlText(std::string(v, PQgetlength(r, i, c)));
                }
            }
            rows.push_back(std::move(row));
        }
        const char* tuples = PQcmdTuples(r);
        changes_ = tuples && *tuples ? std::atoll(tuples) : 0;
        PQclear(r);
        return rows;
    }
    int64_t Changes() override { return changes_; }
    bool IsPostgres() const override { return true; }
    bool Healthy() const override { return PQstatus(conn_) == CONNECTION_OK; }
    void Begin() override { Run("BEGIN", {}); }

private:
    static std::string Trim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        return s;
    }
    // "?" becomes "$1", "$2", ... outside quoted text.
    static std::string Renumber(const std::string& sql) {
        std::string out;
        int n = 0;
        bool quoted = false;
        for (char c : sql) {
            if (c == '\'') quoted = !quoted;
            if (c == '?' && !quoted) {
                out += "$" + std::to_string(++n);
            } else {
                out += c;
            }
        }
        return out;
    }
    PGconn* conn_ = nullptr;
    std::map<std::string, std::string> prepared_;
    int64_t changes_ = 0;
};
}  // namespace

std::unique_ptr<SqlConnection> OpenSql(const std::string& address) {
    if (IsPostgresAddress(address)) return std::make_unique<PostgresConnection>(address);
    return std::make_unique<SqliteConnection>(address);
}

SqlPool::SqlPool(std::string address, int size) : address_(std::move(address)), size_(size < 1 ? 1 : size) {
    // The first connection is opened at once, so that a wrong address stops
    // the server at its start and not at its first request.
    idle_.push_back(OpenSql(address_));
    open_ = 1;
}

SqlPool::~SqlPool() = default;

SqlPool::Lease SqlPool::Get() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(c));
        }
        if (open_ < size_) {
            open_++;
            lock.unlock();
            try {
                return Lease(*this, OpenSql(address_));
            } catch (...) {
                std::lock_guard<std::mutex> relock(m_);
                open_--;
                cv_.notify_one();
                throw;
            }
        }
        cv_.wait(lock);
    }
}

SqlPool::Lease::~Lease() {
    if (!p_ || !c_) return;
    std::lock_guard<std::mutex> lock(p_->m_);
    if (broken_ || !c_->Healthy()) {
        c_.reset();
        p_->open_--;
    } else {
        p_->idle_.push_back(std::move(c_));
    }
    p_->cv_.notify_one();
}
