// The server backend: libpq connections pooled per server, login and
// database, shared by the threads (db/pool.h); statements prepared on the
// server once per connection; values read in PostgreSQL's text form into the
// layer's row buffers; transactions that lock what they read as they read it
// (see ReadLocks); every wait for the server bounded.
//
// A thread takes a connection at its first open of the database, and its
// later opens share it; within a request (beginRequest … endRequest) the
// thread keeps it until endRequest, outside one until its last Connection
// and Recordset on it are gone. It comes back with its prepared statements,
// any transaction left open rolled back. A connection that the server closed
// meanwhile is dropped when it is taken, and a statement that finds the
// connection it took dead before anything of its transaction reached the
// server is sent once more on a fresh one.
//
// A transaction locks what each of its statements reads as it reads it,
// until it ends: the rows of a select of one table (FOR UPDATE), the tables
// of a count or a join, so that what it read stays as it read it while
// transactions on other rows go on at once; an updatable recordset locks the
// rows it read.
//
// Every statement is bounded: on the server (statement_timeout; a
// transaction left idle, idle_in_transaction_session_timeout) and by the
// client, which gives a connection up (a cancel sent, the connection closed)
// when no answer came in time, so that a server that stopped answering holds
// no thread for longer. A statement that writes outside a transaction is
// sent as one with its COMMIT after its answer, as a transaction's COMMIT
// is: a server that stops before it answers ends the transaction without it
// (its idle time passed the bound), and only a COMMIT that was running when
// the server stopped can have committed without an answer.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "db/pool.h"
#include "db/postgres/postgres.h"
#include "db/textrules.h"
#include "runtime/dates.h"
#include "runtime/error.h"

namespace zurvafun::db::detail::postgres {

namespace {

// A transaction's BEGIN goes to the server with its first command (see
// PgHandle::beginPending_); each statement in it takes its locks in the same
// round trip, before it reads (see ReadLocks).
constexpr const char* kBeginCommand = "BEGIN";
constexpr const char* kBegin = "BEGIN; ";

// FNV-1a, 64 bits: the same on every instance, for advisory lock keys.
std::uint64_t hashed(std::string_view text, std::uint64_t hash = 14695981039346656037ull) {
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// The same for a value of a question (see ReadLocks), as the default
// collation compares text: ASCII case and trailing blanks aside, so that
// "Ab " and "ab" ask one question, as they find the same rows. Values that
// differ otherwise may share a key: such questions only wait for each other.
std::uint64_t hashedValue(std::string_view value, std::uint64_t hash) {
  for (char c : trimBlanksRight(value))
    hash = (hash ^ foldByte(static_cast<unsigned char>(c))) * 1099511628211ull;
  return hashed(std::string_view("", 1), hash);
}

// Type oids of the built-in types the values come back as.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700, kTimestamp = 1114;

std::string lowerName(std::string_view name) { return lowerAscii(name); }

// How much longer than the server's own bound the client waits for an
// answer: a statement that runs too long is ended by the server, with an
// error the connection survives; the client's bound is for a server that
// does not answer at all.
constexpr std::chrono::milliseconds kAnswerGrace{1000};

// How long a COMMIT whose answer was lost with its connection waits for the
// server to answer again and tell whether it committed (a restart takes a
// few seconds).
constexpr std::chrono::seconds kUnseenCommitWait{10};

// What a connection is made with: bounded (the pools' connections), or not
// (an administrator's connection that makes or drops a database).
struct Bounds {
  std::chrono::milliseconds statement{0};  // 0: none
  int connectSeconds = 10;
};

// Opens a connection, or gives null and the server's message.
PGconn* connect(const ServerConfig& server, const ConnectionParams& params,
                const std::string& database, std::string& error, const Bounds& bounds = {}) {
  const std::string port = std::to_string(server.port);
  // libpq waits at least 2 seconds for a connection.
  const std::string connectTimeout = std::to_string(std::max(2, bounds.connectSeconds));
  // Prepared statements run with the general plan from the first run:
  // the server would otherwise plan each of the first five runs anew with
  // their values, and for a search those custom plans (a bitmap scan and
  // a sort) cost several times the general one on every new connection.
  std::string options =
      "-c datestyle=ISO,YMD -c lock_timeout=5000 -c client_min_messages=warning "
      "-c plan_cache_mode=force_generic_plan";
  if (bounds.statement.count() > 0) {
    const std::string ms = std::to_string(bounds.statement.count());
    options += " -c statement_timeout=" + ms + " -c idle_in_transaction_session_timeout=" + ms;
  }
  // Logins compare without regard to case: roles are named in lower case.
  const std::string user = lowerName(params.user);
  const char* keys[] = {"host",
                        "port",
                        "dbname",
                        "user",
                        "password",
                        "sslmode",
                        "application_name",
                        "options",
                        "client_encoding",
                        "connect_timeout",
                        nullptr};
  const char* values[] = {server.host.c_str(),
                          port.c_str(),
                          database.c_str(),
                          user.c_str(),
                          params.password.c_str(),
                          server.sslmode.empty() ? nullptr : server.sslmode.c_str(),
                          "zurvafun",
                          options.c_str(),
                          "UTF8",
                          connectTimeout.c_str(),
                          nullptr};
  // A null value ends the list for libpq: the TLS mode goes last when unset.
  if (!values[5]) {
    keys[5] = "application_name";
    values[5] = values[6];
    keys[6] = "options";
    values[6] = values[7];
    keys[7] = "client_encoding";
    values[7] = values[8];
    keys[8] = "connect_timeout";
    values[8] = values[9];
    keys[9] = nullptr;
  }
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
    PQfinish(conn);
    return nullptr;
  }
  return conn;
}

std::string poolKey(const ServerConfig& server, const ConnectionParams& params) {
  return server.host + '\1' + std::to_string(server.port) + '\1' + server.sslmode + '\1' +
         lowerName(params.user) + '\1' + params.password + '\1' +
         lowerName(server.databasePrefix + params.database);
}

// The server's name of a database: the server's prefix and the name, in
// lower case (names compare without regard to case, as the catalog's did).
std::string databaseName(const ServerConfig& server, const ConnectionParams& params) {
  return lowerName(server.databasePrefix + params.database);
}

std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += char(std::tolower(static_cast<unsigned char>(c)));
  }
  return out + '"';
}

// The value of a bound slot or field as text for the server.
std::string boundText(const Bound& b) {
  switch (b.tag) {
    case Bound::Int: return std::to_string(b.integer);
    case Bound::Real: {
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf, b.real);
      return std::string(buf, r.ptr);
    }
    case Bound::Currency: {
      // Exact, without trailing zeros: money keeps the scale it is given.
      const std::int64_t a = b.integer < 0 ? -b.integer : b.integer;
      char buf[40];
      std::snprintf(buf, sizeof buf, "%s%lld.%04lld", b.integer < 0 ? "-" : "",
                    static_cast<long long>(a / 10000), static_cast<long long>(a % 10000));
      std::string text = buf;
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
      return text;
    }
    case Bound::Text: return b.text;
    case Bound::Null: break;
  }
  return {};
}

// The kinds a column of a server type reads and writes as.
void kindsOfType(const std::string& type, ValueKind& kind, ColKind& writeKind) {
  struct Kinds {
    const char* type;
    ValueKind kind;
    ColKind writeKind;
  };
  static const Kinds kTypes[] = {
      {"int4", ValueKind::Long, ColKind::Int},          {"int8", ValueKind::Long, ColKind::Int},
      {"oid", ValueKind::Long, ColKind::Int},           {"int2", ValueKind::Integer, ColKind::Int},
      {"zv_bit", ValueKind::Boolean, ColKind::Int},     {"bool", ValueKind::Boolean, ColKind::Int},
      {"numeric", ValueKind::Currency, ColKind::Numeric}, {"float4", ValueKind::Dynamic, ColKind::Numeric},
      {"float8", ValueKind::Dynamic, ColKind::Numeric}, {"timestamp", ValueKind::Date, ColKind::Date},
      {"date", ValueKind::Date, ColKind::Date},         {"timestamptz", ValueKind::Date, ColKind::Date},
      {"text", ValueKind::Text, ColKind::Text},         {"varchar", ValueKind::Text, ColKind::Text},
      {"bpchar", ValueKind::Text, ColKind::Text},
  };
  kind = ValueKind::Dynamic;
  writeKind = ColKind::Unknown;
  for (const Kinds& k : kTypes) {
    if (type == k.type) {
      kind = k.kind;
      writeKind = k.writeKind;
    }
  }
}

ColKind writeKindOfOid(Oid type) {
  switch (type) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kBool: return ColKind::Int;
    case kNumeric:
    case kFloat4:
    case kFloat8: return ColKind::Numeric;
    case kTimestamp: return ColKind::Date;
    case kText: return ColKind::Text;
    default: return ColKind::Unknown;
  }
}

Oid slotType(const Slot& slot) {
  if (slot.likePattern) return kText;
  switch (slot.kind) {
    case Slot::Integer: return kInt8;
    case Slot::Real: return kNumeric;
    case Slot::Now: return kTimestamp;
    default: return 0;  // the server infers it from where it stands
  }
}

// Whether a statement's text writes rows (its changed rows are counted).
bool writesRows(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  const std::string first = lowerAscii(sql.substr(i, 6));
  return first == "insert" || first == "update" || first == "delete";
}

bool isDdlTable(std::string_view sql) {
  const Seq seq = syntaxTree(sql);
  size_t i = 0;
  if (seq.empty() || !equalsIgnoreCase(seq[0].text, "create")) return false;
  i = 1;
  if (i < seq.size() && equalsIgnoreCase(seq[i].text, "unique")) ++i;
  return i < seq.size() &&
         (equalsIgnoreCase(seq[i].text, "table") || equalsIgnoreCase(seq[i].text, "index"));
}

struct Result {
  PGresult* r;
  explicit Result(PGresult* result) : r(result) {}
  ~Result() { PQclear(r); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
};

// The mark a database's functions carry (a comment on zv_int(text)): it
// names this version's text of them, so that a database whose functions were
// installed by another version is brought up to date at its first open.
std::string functionsMark() {
  std::uint32_t hash = 2166136261u;  // FNV-1a of the functions' text
  for (const char* c = functionsSql(); *c; ++c)
    hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  char mark[32];
  std::snprintf(mark, sizeof mark, "zurva functions %08x", hash);
  return mark;
}

// The functions' text with their calls of one another qualified by the schema
// they are created in (the connection's current schema).
std::string qualifiedFunctionsSql(PgHandle& h) {
  Result r(h.ask("SELECT quote_ident(current_schema())"));
  if (PQresultStatus(r.r) != PGRES_TUPLES_OK || PQntuples(r.r) != 1 || PQgetisnull(r.r, 0, 0))
    raise(dberr::CommandError, "数据库的当前模式不明：无法安装函数。");
  const std::string schema = std::string(PQgetvalue(r.r, 0, 0)) + ".";
  std::string sql = functionsSql();
  for (size_t at = sql.find("@."); at != std::string::npos; at = sql.find("@.", at + schema.size()))
    sql.replace(at, 2, schema);
  return sql;
}

void installFunctions(PgHandle& h) {
  h.exec(qualifiedFunctionsSql(h));
  h.exec("COMMENT ON FUNCTION zv_int(text) IS '" + functionsMark() + "'");
}

// Applies the functions and a schema script to a new or adopted database, or
// again to one made by an earlier version (every statement of the schema
// leaves what exists alone).
//
// The catalog is read again only before a statement of the dialect (which is
// rendered with the tables and columns the statements before it made) and at
// the end, not after each table: reading it costs the server more than
// making a table, and a schema makes over a hundred.
void installSchema(PgHandle& h, std::string_view schemaSql) {
  installFunctions(h);
  SchemaInfo known;
  bool catalogBehind = true;
  for (const SchemaStatement& s : renderSchema(schemaSql, known)) {
    if (s.native) {
      h.exec(s.sql);
      catalogBehind = true;
    } else {
      if (std::exchange(catalogBehind, false)) h.refreshCatalog();
      std::vector<Slot> slots;
      Prepared& p = h.prepare(s.sql, false, slots);
      h.run(p, slots, {}, nullptr);
    }
  }
  if (catalogBehind) h.refreshCatalog();
}

// The database was made by an earlier version: its member table lacks a
// column added since, or it lacks a table or index added since, or its
// functions are not this version's. Asked at every new connection, so of
// the system catalogs themselves: the information schema's views cost the
// server tens of milliseconds a time.
bool outdated(PgHandle& h) {
  // The latest table and indexes each version added: the record of changes,
  // the indexes of the member values that do not convert to int, those of a
  // member's ledger and gifts by row number, the showcase's, that of the
  // gifts by sender, that of the members' identity numbers, that of the
  // parties by time, the tables of the polls' votes and that of the
  // administrator's login, the home gallery's, those of the parties by
  // organiser and time and of the sign-ups by member and row number, the
  // count of the parties, the index of the cards' ends, the members'
  // favourites and winks, and the forms' one-time keys.
  static constexpr const char* kAddedRelations[] = {
      "zurva_member_changes",   "ix_zurva_user_odd_education",
      "ix_emoneymx_user_id",    "ix_presentmx_user_id",
      "ix_zurva_user_showcase", "ix_presentmx_sender_id",
      "ix_zurva_user_idno",     "ix_party_time",
      "zurva_vote_counts",      "zurva_vote_voters",
      "zurva_admin_login",      "ix_zurva_user_gallery",
      "ix_party_user_time",     "ix_partycj_user_id",
      "zurva_party_count",      "ix_zurva_user_cardend",
      "zurva_favourites",       "zurva_winks",
      "zurva_form_keys"};
  const auto& added = config().schema.addedMemberColumns;
  std::string names = "''";
  for (const auto& [column, declaration] : added) names += ", '" + lowerAscii(column) + "'";
  std::string relations;
  for (const char* relation : kAddedRelations)
    relations += std::string(" OR to_regclass('") + relation + "') IS NULL";
  const std::string sql =
      "SELECT to_regclass('zurva_user') IS NOT NULL AND ((SELECT count(*) FROM pg_attribute "
      "WHERE attrelid = to_regclass('zurva_user') AND NOT attisdropped AND attname IN (" +
      names + ")) < " + std::to_string(added.size()) + relations +
      " OR obj_description(to_regprocedure('zv_int(text)'), 'pg_proc') IS DISTINCT FROM '" +
      functionsMark() + "')";
  Result r(h.ask(sql));
  return PQresultStatus(r.r) == PGRES_TUPLES_OK && PQgetvalue(r.r, 0, 0)[0] == 't';
}

// Brings a database of an earlier version up to the current schema: the
// member columns it lacks (derived ones computed for every row), then
// whatever else of the schema it lacks.
void upgradeSchema(PgHandle& h) {
  installFunctions(h);
  for (const auto& [column, declaration] : config().schema.addedMemberColumns)
    h.exec("ALTER TABLE zurva_user ADD COLUMN IF NOT EXISTS " +
           renderColumn("zurva_user", column, declaration));
  installSchema(h, schemaText());
}

// Runs `change` on the database of `h` when `needed` says so, one instance
// at a time: the others wait, and find it done.
template <class Needed, class Change>
void changeSchemaOnce(PgHandle& h, Needed needed, Change change) {
  if (!needed(h)) return;
  h.exec("SELECT pg_advisory_lock(2052872)");
  try {
    if (needed(h)) change(h);
  } catch (...) {
    h.exec("SELECT pg_advisory_unlock(2052872)");
    throw;
  }
  h.exec("SELECT pg_advisory_unlock(2052872)");
}

bool lacksFunctions(PgHandle& h) {
  Result r(h.ask("SELECT to_regprocedure('zv_key(text)') IS NULL"));
  return PQresultStatus(r.r) == PGRES_TUPLES_OK && PQgetvalue(r.r, 0, 0)[0] == 't';
}

}  // namespace

// ---------------------------------------------------------------- the pool

namespace {

using Pool = ConnectionPool<PgHandle>;

// The pools by key (poolKey); never destroyed, as the threads that give
// connections back may end after the process's static objects.
struct Pools {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<Pool>> byKey;
};
Pools& pools() {
  static Pools* p = new Pools;
  return *p;
}

// A thread's use of a database: the connection it took (shared by its
// Connections and Recordsets), held until endRequest() within a request.
struct ThreadUse {
  std::weak_ptr<PgHandle> handle;
  std::shared_ptr<PgHandle> held;
};
thread_local std::unordered_map<std::string, ThreadUse> tUse;
thread_local bool tInRequest = false;

// This thread's request found a database unavailable: it answers 503, and
// nothing more of it reaches a server. A statement that ran past its bound
// leaves its connection open; a write after it (a page that goes on after
// the error) would commit what the answer says failed.
void refuseWhenRequestGaveUp() {
  if (tInRequest && databaseUnavailable())
    raise(dberr::CommandError, "数据库在本次请求中已不可用：之后的语句不再执行。");
}

// Makes a connection of a pool: the server's own database made at its first
// open, the functions and schema brought up to date when it is the
// installation's own.
std::unique_ptr<PgHandle> makeHandle(const ServerConfig& server, const ConnectionParams& params,
                                     bool own, const std::string& key,
                                     PoolClock::time_point deadline) {
  const ServerLimits& limits = config().serverLimits;
  const std::string database = databaseName(server, params);
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - PoolClock::now());
  const Bounds bounds{limits.statementTimeout, int(std::max<long long>(1, left.count() + 1))};
  std::string error;
  PGconn* conn = connect(server, params, database, error, bounds);
  if (!conn && own && error.find("does not exist") != std::string::npos) {
    try {
      createDatabase(server, params, schemaText());
    } catch (const VbError&) {
      // made by another thread or instance meanwhile, or not allowed: the next connect tells
    }
    conn = connect(server, params, database, error, bounds);
  }
  if (!conn) return nullptr;
  // A connection lost before it answered anything is made again so.
  PgHandle::Connector reconnect = [server, params, database, bounds](std::string& why) {
    return connect(server, params, database, why, bounds);
  };
  auto handle =
      std::make_unique<PgHandle>(conn, key, limits.statementTimeout, std::move(reconnect));
  if (own) {
    // A database made by its administrator gets the functions and the schema
    // at its first open, and one made by an earlier version what the schema
    // has added since (one instance at a time, however long it takes).
    const PgHandle::Unbounded unbounded(*handle);
    changeSchemaOnce(*handle, lacksFunctions, [](PgHandle& h) { installSchema(h, schemaText()); });
    changeSchemaOnce(*handle, outdated, upgradeSchema);
  }
  handle->refreshCatalog();
  return handle;
}

Pool& poolOf(const ServerConfig& server, const ConnectionParams& params, bool own,
             const std::string& key) {
  Pools& p = pools();
  std::lock_guard lock(p.mutex);
  std::shared_ptr<Pool>& pool = p.byKey[key];
  if (!pool) {
    const ServerLimits& limits = config().serverLimits;
    pool = std::make_shared<Pool>(
        Pool::Settings{std::size_t(std::max(1, limits.poolSize)), limits.poolIdle},
        [server, params, own, key](PoolClock::time_point deadline) {
          return makeHandle(server, params, own, key, deadline);
        });
  }
  return *pool;
}

// Sends the cancels of statements whose connections were given up, one
// after the other on a thread of its own: a server that does not answer
// holds that thread, not a worker, until it answers again (or refuses).
class Canceller {
 public:
  void post(PGcancel* cancel) {
    std::lock_guard lock(mutex_);
    // A server that stopped answering for long gets the first of them.
    if (waiting_.size() >= 64) return PQfreeCancel(cancel);
    waiting_.push_back(cancel);
    if (!running_) {
      running_ = true;
      std::thread([this] { run(); }).detach();
    }
    posted_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      posted_.wait(lock, [&] { return !waiting_.empty(); });
      PGcancel* cancel = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      char error[256];
      PQcancel(cancel, error, sizeof error);
      PQfreeCancel(cancel);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<PGcancel*> waiting_;
  bool running_ = false;
};

Canceller& canceller() {
  static Canceller* c = new Canceller;  // its thread lives as long as the process
  return *c;
}

}  // namespace

std::shared_ptr<Handle> open(const ServerConfig& server, const ConnectionParams& params, bool own) {
  const std::string key = poolKey(server, params);
  ThreadUse& use = tUse[key];
  if (std::shared_ptr<PgHandle> handle = use.handle.lock(); handle && handle->isOpen()) {
    if (tInRequest) use.held = handle;
    return handle;
  }
  use.held.reset();
  // The request found the server unavailable: it answers so without waiting
  // for it again.
  if (tInRequest && databaseUnavailable()) return nullptr;
  const PoolClock::time_point deadline = PoolClock::now() + config().serverLimits.poolWait;
  std::shared_ptr<PgHandle> handle = poolOf(server, params, own, key).take(deadline);
  if (!handle) return nullptr;
  handle->taken();
  use.handle = handle;
  if (tInRequest) use.held = handle;
  return handle;
}

std::unique_ptr<PgHandle> maintenanceHandle(const ServerConfig& server,
                                            const ConnectionParams& params) {
  std::string error;
  PGconn* conn = connect(server, params, databaseName(server, params), error);
  if (!conn) raise(dberr::CommandError, "无法连接数据库：" + params.database + "：" + error);
  auto handle = std::make_unique<PgHandle>(conn, std::string());
  handle->refreshCatalog();
  return handle;
}

void releaseThreadHandles() {
  // Closed, as the thread's own connections were: a test that changes a
  // database behind the layer's back finds it afresh.
  for (auto& [key, use] : tUse)
    if (std::shared_ptr<PgHandle> handle = use.handle.lock()) handle->discardWhenReleased();
  tUse.clear();
}

void beginRequest() {
  tInRequest = true;
  for (auto& [key, use] : tUse)
    if (std::shared_ptr<PgHandle> handle = use.handle.lock()) handle->dropAhead();
}

void endRequest() {
  tInRequest = false;
  for (auto it = tUse.begin(); it != tUse.end();) {
    it->second.held.reset();
    it = it->second.handle.expired() ? tUse.erase(it) : std::next(it);
  }
}

void createDatabase(const ServerConfig& server, const ConnectionParams& params,
                    std::string_view schemaSql) {
  const std::string database = databaseName(server, params);
  std::string error;
  PGconn* admin = connect(server, params, "postgres", error);
  if (!admin) raise(dberr::CommandError, "创建数据库失败：" + error);
  {
    // Copied as files, not through the write-ahead log: a new database is
    // the empty template, and writing its 8 MB to the log took six times as
    // long (the strategy is PostgreSQL 15's; older servers copy files).
    const char* strategy = PQserverVersion(admin) >= 150000 ? " STRATEGY FILE_COPY" : "";
    Result r(
        PQexec(admin, ("CREATE DATABASE " + quoted(database) +
                       " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'" + strategy)
                          .c_str()));
    if (PQresultStatus(r.r) != PGRES_COMMAND_OK) {
      const char* state = PQresultErrorField(r.r, PG_DIAG_SQLSTATE);
      const std::string message = PQresultErrorMessage(r.r);
      PQfinish(admin);
      if (state && std::string_view(state) == "42P04")
        raise(dberr::CommandError, "数据库已存在：" + database);
      raise(dberr::CommandError, "创建数据库失败：" + message);
    }
  }
  PQfinish(admin);
  try {
    PGconn* conn = connect(server, params, database, error);
    if (!conn) raise(dberr::CommandError, "创建数据库失败：" + error);
    PgHandle h(conn, std::string());
    installSchema(h, schemaSql);
  } catch (const std::exception& e) {
    // A failed creation leaves no database behind.
    dropDatabase(server, params);
    if (const auto* vb = dynamic_cast<const VbError*>(&e))
      raise(dberr::CommandError, "创建数据库失败：" + vb->description());
    raise(dberr::CommandError, std::string("创建数据库失败：") + e.what());
  }
}

void dropDatabase(const ServerConfig& server, const ConnectionParams& params) {
  const std::string database = databaseName(server, params);
  std::erase_if(tUse, [&](const auto& item) { return item.first.ends_with('\1' + database); });
  {
    Pools& p = pools();
    std::lock_guard lock(p.mutex);
    for (auto& [key, pool] : p.byKey)
      if (key.ends_with('\1' + database)) pool->drain();
  }
  std::string error;
  PGconn* admin = connect(server, params, "postgres", error);
  if (!admin) return;
  PQclear(PQexec(admin, ("DROP DATABASE IF EXISTS " + quoted(database) + " WITH (FORCE)").c_str()));
  PQfinish(admin);
}

// ---------------------------------------------------------------- PgHandle

PgHandle::PgHandle(PGconn* conn, std::string key, std::chrono::milliseconds bound,
                   Connector reconnect)
    : conn_(conn), key_(std::move(key)), bound_(bound), connector_(std::move(reconnect)) {
  enlist();
}

PgHandle::~PgHandle() {
  delist();
  close();
}

void PgHandle::close() noexcept {
  if (!conn_) return;
  beginPending_ = false;
  abandonLevels();
  ahead_.clear();
  cache_.clear();
  shapes_.clear();
  PQfinish(std::exchange(conn_, nullptr));
}

bool PgHandle::usable() {
  if (discard_) close();
  if (!conn_) return false;
  written_.result.reset();
  ahead_.clear();
  if (inTransaction()) {
    // Left open by a taker that went (a Connection rolls back what it
    // began): it ends here, never in the next taker's hands.
    const bool begun = !std::exchange(beginPending_, false);
    abandonLevels();
    if (begun) askQuietly("ROLLBACK");
    if (!conn_) return false;
  }
  if (PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) != PQTRANS_IDLE) {
    close();
    return false;
  }
  // Nothing comes on an idle connection but the server closing it (an
  // administrator's shutdown, a restart: its last message, then the end,
  // which may follow a moment later).
  pollfd p{PQsocket(conn_), POLLIN, 0};
  if (::poll(&p, 1, 0) != 0) {
    close();
    return false;
  }
  return true;
}

PgHandle::Unbounded::Unbounded(PgHandle& h) : h_(h), bound_(h.bound_) {
  if (bound_.count() == 0) return;
  h_.exec("SET statement_timeout = 0; SET idle_in_transaction_session_timeout = 0");
  h_.bound_ = {};
}

PgHandle::Unbounded::~Unbounded() {
  if (bound_.count() == 0 || !h_.conn_) return;
  h_.bound_ = bound_;
  try {
    h_.exec("RESET statement_timeout; RESET idle_in_transaction_session_timeout");
  } catch (const VbError&) {
    h_.close();  // its bounds are not what they should be
  }
}

namespace {

// Errors of a connection the server ended or refused: SQLSTATE class 08, an
// administrator's shutdown or a crash of another server process (57P01,
// 57P02), a server that is starting up or shutting down (57P03).
bool connectionError(std::string_view code) {
  return code.starts_with("08") || code == "57P01" || code == "57P02" || code == "57P03";
}

}  // namespace

void PgHandle::fail(PGresult* result) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const char* hint = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_HINT) : nullptr;
  // Copied: the fields live in the result.
  const std::string message = primary ? primary : conn_ ? PQerrorMessage(conn_) : kConnectionClosed;
  const std::string code = state ? state : "";
  const long number = hint ? std::strtol(hint, nullptr, 10) : 0;
  PQclear(result);
  if (!conn_ || PQstatus(conn_) == CONNECTION_BAD || connectionError(code)) {
    close();
    markUnavailable();
    raise(dberr::CommandError, message);
  }
  // The statement ran past its bound (57014, statement_timeout), or waited
  // past its bound for a lock another connection held (55P03, lock_timeout),
  // or lost a deadlock (40P01): trying again later may succeed.
  if (code == "57014" || code == "55P03" || code == "40P01") markUnavailable();
  if (code == "ZV001" && number != 0) raise(number, message);
  if (code == "22007" || code == "22008")
    raise(dberr::ConversionError, "从字符串转换日期和/或时间时，转换失败。");
  if (code.rfind("22", 0) == 0) raise(dberr::ConversionError, message);
  raise(dberr::CommandError, message);
}

bool PgHandle::lost(PGresult* result) const {
  if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) return true;
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return !result || (state && connectionError(state));
}

void PgHandle::noteAnswer(PGresult* result) noexcept {
  switch (PQresultStatus(result)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY:
    case PGRES_COPY_IN:
    case PGRES_COPY_OUT: answered_ = true; break;
    case PGRES_FATAL_ERROR:
      // The server's refusal of a command; not the error of a connection
      // that was lost, nor the commands a failure skipped in a pipeline.
      answered_ = answered_ || (conn_ && PQstatus(conn_) == CONNECTION_OK && !lost(result) &&
                                PQresultErrorField(result, PG_DIAG_SQLSTATE));
      break;
    default: break;
  }
}

void PgHandle::arm() { deadline_ = std::chrono::steady_clock::now() + bound_ + kAnswerGrace; }

PGresult* PgHandle::awaitResult() {
  if (bound_.count() > 0) {
    while (PQisBusy(conn_)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) giveUp();
      pollfd p{PQsocket(conn_), POLLIN, 0};
      const int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), 60000)));
      if (ready < 0 && errno != EINTR) break;
      // A connection lost on the way: PQgetResult says so.
      if (ready > 0 && !PQconsumeInput(conn_)) break;
    }
  }
  PGresult* r = PQgetResult(conn_);
  noteAnswer(r);
  return r;
}

void PgHandle::giveUp() {
  // The server may still run the statement: it is asked to stop (from
  // another thread, as asking waits for the server too), and the connection
  // is closed, so that a transaction in it never commits.
  if (PGcancel* cancel = PQgetCancel(conn_)) canceller().post(cancel);
  close();
  markUnavailable();
  raise(dberr::Timeout, "查询超时已过期：数据库服务器没有在限定的时间内应答。");
}

PGresult* PgHandle::collect() {
  PGresult* answer = nullptr;
  while (PGresult* r = awaitResult()) {
    const ExecStatusType status = PQresultStatus(r);
    // The first failure stands; else the last result.
    if (answer && PQresultStatus(answer) == PGRES_FATAL_ERROR) {
      PQclear(r);
    } else {
      PQclear(answer);
      answer = r;
    }
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || PQstatus(conn_) == CONNECTION_BAD)
      break;
  }
  if (!answer) answer = PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR);
  return answer;
}

PGresult* PgHandle::commitOnServer() {
  // The transaction's id goes with its COMMIT, in the same round trip:
  // should the connection end before the COMMIT's answer came, the id tells
  // whether it committed.
  if (!connector_ || !PQenterPipelineMode(conn_)) return commitAlone();
  written_.result.reset();
  ahead_.clear();
  if (PQsendQueryParams(conn_, "SELECT pg_current_xact_id_if_assigned()::text", 0, nullptr, nullptr,
                        nullptr, nullptr, 0))
    PQsendQueryParams(conn_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
  std::vector<PGresult*> results = pipelineResults(2);
  Result id(results[0]);
  PGresult* answer = results[1];
  if (!answer) answer = PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR);
  // The id was refused: a statement of the transaction failed, and the
  // COMMIT, skipped, goes alone to end it (rolled back).
  if (PQresultStatus(answer) == PGRES_PIPELINE_ABORTED && !lost(id.r)) {
    PQclear(answer);
    return commitAlone();
  }
  if (PQresultStatus(answer) == PGRES_COMMAND_OK || !lost(answer) ||
      PQresultStatus(id.r) != PGRES_TUPLES_OK || PQntuples(id.r) != 1 || PQgetisnull(id.r, 0, 0))
    return answer;
  // The outcome is unknown: the server may have committed before the
  // connection ended. Answered so only when it did not, or when it cannot
  // be asked in time.
  if (!committedUnseen(PQgetvalue(id.r, 0, 0))) return answer;
  PQclear(answer);
  return PQmakeEmptyPGresult(nullptr, PGRES_COMMAND_OK);
}

bool PgHandle::committedUnseen(const std::string& id) {
  const auto until = std::chrono::steady_clock::now() + kUnseenCommitWait;
  for (;;) {
    std::string error;
    if (replaceConnection(error)) {
      Result r(query("SELECT pg_xact_status('" + id + "'::xid8)"));
      // A server that answers knows: committed, aborted, or (an id its log
      // never recorded) refused.
      if (!lost(r.r))
        return PQresultStatus(r.r) == PGRES_TUPLES_OK && PQntuples(r.r) == 1 &&
               std::string_view(PQgetvalue(r.r, 0, 0)) == "committed";
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

PGresult* PgHandle::commitAlone() {
  arm();
  if (!PQsendQuery(conn_, "COMMIT")) return PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR);
  // The first result is the server's answer to the COMMIT. What may follow
  // it before the command's end is the server ending the connection (a
  // restart's or a shutdown's message after it committed): that does not
  // undo the commit it confirmed, and is left to the next command to find.
  PGresult* answer = awaitResult();
  if (!answer) return PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR);
  try {
    while (PQstatus(conn_) == CONNECTION_OK)
      if (PGresult* after = awaitResult())
        PQclear(after);
      else
        break;
  } catch (...) {
    // No end of the command in time: the connection was given up, and the
    // request with it; the COMMIT's own answer stands.
  }
  return answer;
}

PGresult* PgHandle::query(const std::string& sql) {
  arm();
  if (!PQsendQuery(conn_, sql.c_str())) return PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR);
  return collect();
}

PGresult* PgHandle::queryPrepared(const std::string& name, const std::vector<const char*>& values) {
  arm();
  if (!PQsendQueryPrepared(conn_, name.c_str(), int(values.size()), values.data(), nullptr, nullptr,
                           0))
    return PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR);
  return collect();
}

PGresult* PgHandle::prepareOnServer(const std::string& name, const std::string& sql,
                                    const std::vector<Oid>& types) {
  arm();
  if (!PQsendPrepare(conn_, name.c_str(), sql.c_str(), int(types.size()), types.data()))
    return PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR);
  return collect();
}

PGresult* PgHandle::ask(const std::string& sql) {
  requireOpen();
  return query(sql);
}

template <class Send>
PGresult* PgHandle::retrying(Send&& send) {
  // Whether the transaction had sent nothing yet (its BEGIN waits for its
  // first command).
  const bool unsent = !inTransaction() || beginPending_;
  // The server ended the connection since its last answer (a restart, an
  // administrator's shutdown): nothing of this command has reached it yet,
  // and it goes on a fresh connection, even after earlier answers.
  if (unsent && connector_ && !retried_ && endedWhileIdle()) {
    reconnect();
    if (inTransaction()) beginPending_ = true;
  }
  PGresult* r = send();
  const ExecStatusType status = PQresultStatus(r);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
  if (retried_ || answered_ || !unsent || !connector_ || !lost(r)) return r;
  PQclear(r);
  reconnect();
  if (inTransaction()) beginPending_ = true;
  return send();
}

bool PgHandle::endedWhileIdle() const {
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return true;
  if (PQtransactionStatus(conn_) != PQTRANS_IDLE) return false;
  // Nothing comes on an idle connection but the server's last message and
  // the end (see usable()).
  pollfd p{PQsocket(conn_), POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

void PgHandle::reconnect() {
  std::string error;
  retried_ = true;
  if (!replaceConnection(error)) {
    close();
    markUnavailable();
    raise(dberr::CommandError, "无法连接数据库服务器：" + error);
  }
}

bool PgHandle::replaceConnection(std::string& error) {
  PGconn* fresh = connector_(error);
  if (!fresh) return false;
  if (conn_) PQfinish(conn_);
  conn_ = fresh;
  ++generation_;
  written_ = {};
  ahead_.clear();
  lockedTables_.clear();
  return true;
}

void PgHandle::exec(const std::string& sql) {
  requireOpen();
  refuseWhenRequestGaveUp();
  written_.result.reset();
  ahead_.clear();
  PGresult* r = retrying([&] { return query(beginPending_ ? kBegin + sql : sql); });
  beginPending_ = false;
  const ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r);
  PQclear(r);
}

void PgHandle::refreshCatalog() {
  requireOpen();
  Result r(retrying([&] {
    return query(
        "SELECT c.oid, c.relname, a.attnum, a.attname, t.typname, "
        "EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = c.oid AND i.indisprimary AND "
        "i.indnatts "
        "= 1 "
        "AND i.indkey[0] = a.attnum), a.attgenerated <> '' "
        "FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid JOIN pg_type t ON t.oid = "
        "a.atttypid "
        "WHERE c.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) "
        "AND c.relkind IN ('r', 'v', 'p') AND a.attnum > 0 AND NOT a.attisdropped");
  }));
  if (PQresultStatus(r.r) != PGRES_TUPLES_OK) fail(std::exchange(r.r, nullptr));
  Catalog catalog;
  for (int i = 0; i < PQntuples(r.r); ++i) {
    const Oid table = Oid(std::strtoul(PQgetvalue(r.r, i, 0), nullptr, 10));
    const std::string tableName = PQgetvalue(r.r, i, 1);
    const int number = std::atoi(PQgetvalue(r.r, i, 2));
    ColumnType type;
    type.name = PQgetvalue(r.r, i, 3);
    kindsOfType(PQgetvalue(r.r, i, 4), type.kind, type.writeKind);
    type.generated = PQgetvalue(r.r, i, 6)[0] == 't';
    catalog.schema.add(tableName, type.name, type.writeKind);
    if (PQgetvalue(r.r, i, 5)[0] == 't') catalog.schema.keys[lowerName(tableName)] = type.name;
    catalog.tables[lowerName(tableName)] = table;
    catalog.columns[{table, number}] = std::move(type);
  }
  catalog_ = std::move(catalog);
}

void PgHandle::forgetStatements() noexcept {
  ahead_.clear();
  shapes_.clear();
  cache_.clear();
  if (!conn_) return;
  try {
    PQclear(query("DEALLOCATE ALL"));
  } catch (const VbError&) {
    // no answer: the connection is closed, and its statements with it
  }
}

// ---- transactions

void PgHandle::beginOutermost() {
  written_.result.reset();
  ahead_.clear();
  lockedTables_.clear();
  beginPending_ = true;
}

void PgHandle::commitOutermost() {
  requireOpen();
  // Nothing ran since the start: there is nothing to commit on the server.
  if (std::exchange(beginPending_, false)) {
    countCommit();
    return;
  }
  try {
    refuseWhenRequestGaveUp();
  } catch (...) {
    askQuietly("ROLLBACK");
    throw;
  }
  // No answer leaves the outcome unknown: the connection is given up (see
  // the head of this file), and the commit raises.
  PGresult* r = commitOnServer();
  if (PQresultStatus(r) != PGRES_COMMAND_OK) fail(r);
  // A transaction in which a statement failed ends rolled back.
  const bool rolledBack = std::string_view(PQcmdStatus(r)) == "ROLLBACK";
  PQclear(r);
  if (rolledBack) raise(dberr::CommandError, "事务已被回滚：其中的一条语句失败了。");
  countCommit();
}

void PgHandle::rollbackOutermost() noexcept {
  written_.result.reset();
  if (std::exchange(beginPending_, false)) return;  // never begun on the server
  askQuietly("ROLLBACK");
}

void PgHandle::askQuietly(const std::string& sql) noexcept {
  if (!conn_) return;
  try {
    PQclear(query(sql));
  } catch (const VbError&) {
    // no answer: the connection was given up, and its transaction with it
  }
}

void PgHandle::rollbackToSavepoint(const std::string& sql) noexcept {
  written_.result.reset();
  // A savepoint was sent with the transaction's start (exec): the start is
  // never pending here.
  if (!beginPending_) askQuietly(sql);
}

std::vector<PGresult*> PgHandle::pipelineResults(size_t count) {
  arm();
  PQpipelineSync(conn_);
  std::vector<PGresult*> results(count, nullptr);
  size_t command = 0;
  try {
    for (;;) {
      PGresult* r = awaitResult();
      if (!r) {
        // The end of one command's results; none follow a lost connection.
        if (++command > count || PQstatus(conn_) == CONNECTION_BAD) break;
        continue;
      }
      if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        break;
      }
      PGresult*& kept = results[std::min(command, count - 1)];
      if (kept)
        PQclear(r);
      else
        kept = r;
    }
  } catch (...) {
    // No answer in time: the connection was given up, and the pipeline with it.
    for (PGresult* r : results) PQclear(r);
    throw;
  }
  PQexitPipelineMode(conn_);
  return results;
}

PGresult* PgHandle::executeLocked(const std::string& name, const std::vector<const char*>& values,
                                  const std::vector<std::string>& preludes) {
  const bool begin = std::exchange(beginPending_, false);
  if (!PQenterPipelineMode(conn_)) {
    std::string text = begin ? kBegin : "";
    for (const std::string& p : preludes) text += p + "; ";
    if (PGresult* r = query(text);
        PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      return r;
    else
      PQclear(r);
    return queryPrepared(name, values);
  }
  // BEGIN, the locks and the statement, each with its result, then the
  // pipeline's end; a failure skips what follows it (its result is aborted).
  std::vector<const char*> commands;
  if (begin) commands.push_back(kBeginCommand);
  for (const std::string& p : preludes) commands.push_back(p.c_str());
  const int count = int(commands.size()) + 1;
  // A command that cannot be sent (a lost connection) leaves its result,
  // and those after it, missing: they read as the connection's failure.
  bool sent = true;
  for (const char* command : commands)
    sent = sent && PQsendQueryParams(conn_, command, 0, nullptr, nullptr, nullptr, nullptr, 0);
  if (sent)
    PQsendQueryPrepared(conn_, name.c_str(), int(values.size()), values.data(), nullptr, nullptr,
                        0);
  std::vector<PGresult*> results = pipelineResults(size_t(count));
  // The first failure is the one to report; else the statement's result.
  PGresult* answer = nullptr;
  for (PGresult*& r : results) {
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (!answer &&
        (&r == &results.back() || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)))
      answer = std::exchange(r, nullptr);
    PQclear(r);
  }
  return answer;
}

// ---- statements

Prepared& PgHandle::prepare(std::string_view sql, bool forUpdate, std::vector<Slot>& slots) {
  requireOpen();
  Shape shape = shapeOf(sql);
  shape.key += forUpdate ? '\1' : '\0';
  if (Prepared* p = shapes_.find(shape, slots)) return *p;

  // The server takes a statement up to a NUL byte: text holding one is
  // refused, never cut short.
  if (sql.find('\0') != std::string_view::npos)
    raise(dberr::CommandError, "每次只能执行一条 SQL 语句：分号之后的第二条语句被拒绝。");
  Translation t = render(sql, catalog_.schema, forUpdate);
  if (t.schemaChange) {
    // Run as text: a table or an index in the schema's conventions becomes
    // its PostgreSQL statements.
    auto s = std::make_unique<Statement>();
    s->schemaChange = true;
    if (isDdlTable(sql)) {
      for (const SchemaStatement& r : renderSchema(sql, catalog_.schema)) s->name += r.sql + ";\n";
    } else {
      s->name = t.sql;
    }
    slots = std::move(t.slots);
    std::string key = "\3" + s->name;
    return *cache_.insert_or_assign(std::move(key), std::move(s)).first->second;
  }
  // The same text with values of other types is another statement: the
  // server fixed its parameters' types when it prepared it.
  std::string key;
  key.reserve(t.sql.size() + t.slots.size() + 2);
  key += forUpdate ? '\1' : '\0';
  for (const Slot& slot : t.slots) key += char('a' + slot.kind + (slot.likePattern ? 8 : 0));
  key += '\0';
  key += t.sql;
  Statement* p = nullptr;
  if (auto it = cache_.find(key); it != cache_.end()) {
    p = it->second.get();
  } else {
    p = &prepareText(std::move(key), t, nullptr, readLocksOf(sql, catalog_));
  }
  shapes_.remember(shape, p, t);
  slots = std::move(t.slots);
  return *p;
}

Statement& PgHandle::prepareText(std::string key, const Translation& t,
                                 const std::vector<Oid>* types, ReadLocks locks) {
  if (cache_.size() >= 400) forgetStatements();
  auto s = std::make_unique<Statement>();
  s->name = "zv" + std::to_string(++nextName_);
  if (types)
    s->paramTypes = *types;
  else
    for (const Slot& slot : t.slots) s->paramTypes.push_back(slotType(slot));
  s->writes = writesRows(t.sql);
  // A statement the server refuses ends the transaction it is prepared in,
  // as a failed statement does: the transaction begins on the server first.
  if (beginPending_) exec(std::string());
  s->text = t.sql;
  {
    PGresult* r = retrying([&] { return prepareOnServer(s->name, s->text, s->paramTypes); });
    if (PQresultStatus(r) != PGRES_COMMAND_OK) fail(r);
    PQclear(r);
  }
  arm();
  Result d(PQsendDescribePrepared(conn_, s->name.c_str())
               ? collect()
               : PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR));
  if (PQresultStatus(d.r) != PGRES_COMMAND_OK) fail(std::exchange(d.r, nullptr));
  const int n = PQnfields(d.r);
  for (int i = 0; i < n; ++i) s->resultTypes.push_back(PQftype(d.r, i));
  if (n > 0) s->columns = describe(d.r, t);
  if (locks.rows && t.sql.ends_with(" FOR UPDATE")) {
    s->lockingName = s->name;  // an updatable recordset's select locks its rows itself
  } else if (locks.rows) {
    // Prepared with the statement: it runs in its place in a transaction.
    s->lockingName = s->name + "u";
    Result r(prepareOnServer(s->lockingName, t.sql + " FOR UPDATE", s->paramTypes));
    if (PQresultStatus(r.r) != PGRES_COMMAND_OK) fail(std::exchange(r.r, nullptr));
  }
  s->generation = generation_;
  s->locks = std::move(locks);
  s->question = hashed(t.sql);
  return *cache_.emplace(std::move(key), std::move(s)).first->second;
}

Statement& PgHandle::prepareNative(const std::string& sql, const std::vector<Oid>& types) {
  requireOpen();
  std::string key = '\2' + sql;
  if (auto it = cache_.find(key); it != cache_.end()) return *it->second;
  Translation t;
  t.sql = sql;
  return prepareText(std::move(key), t, &types);
}

std::shared_ptr<const ColumnSet> PgHandle::describe(PGresult* d, const Translation& t) const {
  auto set = std::make_shared<ColumnSet>();
  const int n = PQnfields(d);
  set->stored = n;
  Oid baseOid = 0;
  const std::unordered_map<std::string, ColKind>* baseColumns = nullptr;
  if (t.rowid && !t.baseTable.empty()) {
    const std::string base = lowerName(t.baseTable);
    if (auto it = catalog_.tables.find(base);
        it != catalog_.tables.end() && catalog_.schema.keys.count(base)) {
      baseOid = it->second;
      set->baseTable = t.baseTable;
      if (auto c = catalog_.schema.tables.find(base); c != catalog_.schema.tables.end())
        baseColumns = &c->second;
    }
  }
  for (int i = 0; i < n; ++i) {
    if (t.rowid && i == n - 1) {
      set->rowidIndex = i;
      break;
    }
    Column c;
    c.name = PQfname(d, i);
    const Oid table = PQftable(d, i);
    const int number = PQftablecol(d, i);
    auto type =
        table != InvalidOid ? catalog_.columns.find({table, number}) : catalog_.columns.end();
    if (type != catalog_.columns.end()) {
      c.kind = type->second.kind;
      c.writeKind = type->second.writeKind;
      if (baseOid != 0 && table == baseOid) c.baseColumn = type->second.name;
    } else {
      c.kind = ValueKind::Dynamic;
      c.writeKind = writeKindOfOid(PQftype(d, i));
      if (baseColumns) {
        // An expression named like a column of the table writes that column.
        if (auto col = baseColumns->find(lowerName(c.name)); col != baseColumns->end()) {
          c.baseColumn = c.name;
          c.computed = true;
          c.writeKind = col->second;
        }
      }
    }
    set->columns.push_back(std::move(c));
  }
  return set;
}

PGresult* PgHandle::prepareAgain(Statement& s) {
  PGresult* r = prepareOnServer(s.name, s.text, s.paramTypes);
  if (PQresultStatus(r) == PGRES_COMMAND_OK && !s.lockingName.empty() && s.lockingName != s.name) {
    PQclear(r);
    r = prepareOnServer(s.lockingName, s.text + " FOR UPDATE", s.paramTypes);
  }
  if (PQresultStatus(r) != PGRES_COMMAND_OK) return r;
  PQclear(r);
  s.generation = generation_;
  return nullptr;
}

PGresult* PgHandle::send(Statement& s, const std::string& name,
                         const std::vector<const char*>& values,
                         const std::vector<std::string>& preludes) {
  if (s.generation != generation_)
    if (PGresult* failed = prepareAgain(s)) return failed;
  return beginPending_ || !preludes.empty() ? executeLocked(name, values, preludes)
                                            : queryPrepared(name, values);
}

PGresult* PgHandle::execute(Statement& s, const std::vector<const char*>& values) {
  refuseWhenRequestGaveUp();
  // Another statement may change the row last written: it is read again.
  written_.result.reset();
  // Rows read ahead may be what a write changes.
  if (s.writes || inTransaction()) ahead_.clear();
  if (s.writes && !inTransaction()) return executeAlone(s, values);
  const std::string* name = &s.name;
  std::vector<std::string> preludes;
  if (inTransaction()) {
    std::string tables;
    for (const std::string& table : s.locks.tables)
      if (lockedTables_.insert(table).second)
        tables += (tables.empty() ? "" : ", ") + quoted(table);
    if (!tables.empty()) preludes.push_back("LOCK TABLE " + tables + " IN EXCLUSIVE MODE");
    if (s.locks.question) {
      std::uint64_t key = s.question;
      for (const char* v : values) key = v ? hashedValue(v, key) : hashed("\1", key);
      // Two 32-bit keys: apart from any lock of one 64-bit key.
      preludes.push_back("SELECT pg_advisory_xact_lock(" + std::to_string(std::int32_t(key >> 32)) +
                         ", " + std::to_string(std::int32_t(key)) + ")");
    }
    if (s.locks.rows) name = &s.lockingName;
  }
  PGresult* r = retrying([&] { return send(s, *name, values, preludes); });
  const ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r);
  // A statement outside a transaction commits itself when it writes.
  if (!inTransaction() && !std::string_view(PQcmdStatus(r)).starts_with("SELECT")) countCommit();
  return r;
}

PGresult* PgHandle::executeAlone(Statement& s, const std::vector<const char*>& values) {
  // Its BEGIN goes with it; its COMMIT only once its answer came, so that a
  // server that stops before it answers never commits it unseen: the
  // connection is given up, and the transaction ends there without a COMMIT.
  PGresult* r = retrying([&] {
    beginPending_ = true;
    return send(s, s.name, values, {});
  });
  beginPending_ = false;
  const ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    if (!lost(r)) askQuietly("ROLLBACK");
    fail(r);
  }
  try {
    Result commit(commitOnServer());
    if (PQresultStatus(commit.r) != PGRES_COMMAND_OK) fail(std::exchange(commit.r, nullptr));
  } catch (...) {
    PQclear(r);
    throw;
  }
  countCommit();
  return r;
}

void PgHandle::storeRows(PGresult* r, const Statement& s, RowBuffer& rows) const {
  const int width = PQnfields(r);
  const int count = PQntuples(r);
  for (int row = 0; row < count; ++row) {
    Cell* out = rows.addRow(width);
    for (int c = 0; c < width; ++c) {
      Cell& cell = out[c];
      if (PQgetisnull(r, row, c)) continue;
      const char* v = PQgetvalue(r, row, c);
      const size_t n = size_t(PQgetlength(r, row, c));
      switch (s.resultTypes[size_t(c)]) {
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
          cell.tag = Cell::Int;
          std::from_chars(v, v + n, cell.integer);
          break;
        case kBool:
          cell.tag = Cell::Int;
          cell.integer = v[0] == 't' ? 1 : 0;
          break;
        case kFloat4:
        case kFloat8:
          cell.tag = Cell::Real;
          cell.real = std::strtod(v, nullptr);
          break;
        case kNumeric: {
          // Money columns read their exact text; a computed number reads as
          // the file gives it: whole without a decimal point (money keeps the
          // scale it was given), else a double.
          const bool money = s.columns && c < int(s.columns->columns.size()) &&
                             s.columns->columns[size_t(c)].kind == ValueKind::Currency;
          if (money) {
            rows.setText(cell, v, n);
          } else if (!std::memchr(v, '.', n) &&
                     std::from_chars(v, v + n, cell.integer).ec == std::errc()) {
            cell.tag = Cell::Int;
          } else {
            cell.tag = Cell::Real;
            cell.real = std::strtod(v, nullptr);
          }
          break;
        }
        default: rows.setText(cell, v, n);
      }
    }
  }
}

long PgHandle::run(Prepared& prepared, const std::vector<Slot>& slots,
                   const std::vector<Variant>& params, RowBuffer* rows) {
  requireOpen();
  Statement& s = static_cast<Statement&>(prepared);
  if (s.schemaChange) {
    const std::string script = s.name;
    exec(script);
    if (!inTransaction()) countCommit();
    forgetStatements();
    refreshCatalog();
    return -1;
  }
  std::vector<std::string> texts;
  std::vector<const char*> values;
  bind(s, slots, params, texts, values);
  if (!ahead_.empty() && !s.writes && !inTransaction()) {
    if (auto it = ahead_.find(aheadKey(s, values)); it != ahead_.end()) {
      if (rows) storeRows(it->second.result.get(), s, *rows);
      if (--it->second.runs == 0) ahead_.erase(it);
      return -1;
    }
  }
  Result r(execute(s, values));
  if (rows && PQresultStatus(r.r) == PGRES_TUPLES_OK) storeRows(r.r, s, *rows);
  return s.writes ? std::atol(PQcmdTuples(r.r)) : -1;
}

void PgHandle::bind(const Statement& s, const std::vector<Slot>& slots,
                    const std::vector<Variant>& params, std::vector<std::string>& texts,
                    std::vector<const char*>& values) const {
  size_t callers = 0;
  for (const Slot& slot : slots) callers += slot.kind == Slot::Caller;
  if (callers != params.size() || slots.size() != s.paramTypes.size())
    raise(dberr::CommandError, "参数个数与语句中的 ? 个数不符。");
  texts.assign(slots.size(), std::string());
  values.assign(slots.size(), nullptr);
  size_t next = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot& slot = slots[i];
    switch (slot.kind) {
      case Slot::Caller: {
        const Bound b = boundValue(params[next++], ColKind::Unknown);
        if (b.tag == Bound::Null) continue;
        texts[i] = boundText(b);
        break;
      }
      case Slot::Integer: texts[i] = std::to_string(slot.integer); break;
      case Slot::Real: texts[i] = boundText(Bound{Bound::Real, 0, slot.real, {}}); break;
      case Slot::Text: texts[i] = slot.text; break;
      case Slot::Now: texts[i] = dateTimeText(clockNow()); break;
    }
    if (slot.likePattern) texts[i] = likeRegex(texts[i]);
    values[i] = texts[i].c_str();
  }
}

std::string PgHandle::aheadKey(const Statement& s, const std::vector<const char*>& values) {
  std::string key = s.name;
  for (const char* v : values) {
    key += v ? '\1' : '\0';
    if (v) key.append(v, std::strlen(v) + 1);
  }
  return key;
}

void PgHandle::prefetch(const std::vector<std::string>& sqls) {
  requireOpen();
  // The selects run (and fail) when their Executes come.
  if (tInRequest && databaseUnavailable()) return;
  // A transaction's statements take their locks as they run.
  if (inTransaction()) return ahead_.clear();
  struct Ahead {
    std::string name, key;
    std::vector<std::string> texts;
    std::vector<bool> null;
  };
  std::vector<Ahead> ahead;
  // A select listed again is sent once and serves as many runs.
  std::unordered_map<std::string, int> runs;
  for (const std::string& sql : sqls) {
    try {
      std::vector<Slot> slots;
      Statement& s = static_cast<Statement&>(prepare(sql, false, slots));
      if (s.schemaChange || s.writes || !s.columns) continue;
      if (s.generation != generation_)
        if (PGresult* failed = prepareAgain(s)) {
          PQclear(failed);
          continue;
        }
      Ahead a;
      std::vector<const char*> values;
      bind(s, slots, {}, a.texts, values);
      for (const char* v : values) a.null.push_back(v == nullptr);
      a.name = s.name;
      a.key = aheadKey(s, values);
      // Rows asked for earlier in the request and not yet read serve one
      // run more.
      if (auto kept = ahead_.find(a.key); kept != ahead_.end()) {
        ++kept->second.runs;
        continue;
      }
      if (runs[a.key]++ == 0) ahead.push_back(std::move(a));
    } catch (const VbError&) {
      // It fails again, as it should, when its Execute comes.
    }
  }
  if (ahead.empty() || !PQenterPipelineMode(conn_)) return;
  // Each select with its result, then the pipeline's end; a failure skips
  // what follows it (their results are aborted, and they run when asked).
  for (const Ahead& a : ahead) {
    std::vector<const char*> values;
    for (size_t i = 0; i < a.texts.size(); ++i)
      values.push_back(a.null[i] ? nullptr : a.texts[i].c_str());
    if (!PQsendQueryPrepared(conn_, a.name.c_str(), int(values.size()), values.data(), nullptr,
                             nullptr, 0))
      break;
  }
  std::vector<PGresult*> results = pipelineResults(ahead.size());
  for (size_t i = 0; i < ahead.size(); ++i) {
    if (results[i] && PQresultStatus(results[i]) == PGRES_TUPLES_OK) {
      AheadRows& kept = ahead_[ahead[i].key];
      kept.result.reset(results[i]);
      kept.runs = runs[ahead[i].key];
    } else {
      PQclear(results[i]);
    }
  }
}

const std::string& PgHandle::rowKeyOf(const std::string& table) const {
  auto it = catalog_.schema.keys.find(lowerName(table));
  if (it == catalog_.schema.keys.end())
    raise(dberr::NotUpdatable, "记录集的行不是来自单个表，不能更新。");
  return it->second;
}

namespace {

// The values of `values` as text in `texts`, pointed to by `bound` (null for
// NULL), with `more` places after them for the caller to fill.
void bindAssignments(const std::vector<Handle::Assignment>& values, size_t more,
                     std::vector<std::string>& texts, std::vector<const char*>& bound) {
  texts.assign(values.size() + more, std::string());
  bound.assign(values.size() + more, nullptr);
  for (size_t i = 0; i < values.size(); ++i) {
    const Bound b = boundValue(*values[i].value, values[i].kind);
    if (b.tag == Bound::Null) continue;
    texts[i] = boundText(b);
    bound[i] = texts[i].c_str();
  }
}

}  // namespace

std::int64_t PgHandle::insertRow(const std::string& table, const std::vector<Assignment>& values) {
  const std::string key = quoted(rowKeyOf(table));
  std::string sql;
  if (values.empty()) {
    sql = "INSERT INTO " + quoted(table) + " DEFAULT VALUES RETURNING *";
  } else {
    std::string names, marks;
    for (size_t i = 0; i < values.size(); ++i) {
      names += (i ? "," : "") + quoted(values[i].column);
      marks += (i ? ",$" : "$") + std::to_string(i + 1);
    }
    sql = "INSERT INTO " + quoted(table) + " (" + names + ") VALUES (" + marks + ") RETURNING *";
  }
  Statement& s = prepareNative(sql, std::vector<Oid>(values.size(), 0));
  std::vector<std::string> texts;
  std::vector<const char*> bound;
  bindAssignments(values, 0, texts, bound);
  PGresult* r = execute(s, bound);
  const int column = PQfnumber(r, key.c_str());
  const std::int64_t id =
      PQntuples(r) == 1 && column >= 0 ? std::atoll(PQgetvalue(r, 0, column)) : 0;
  keepWritten(table, id, r);
  return id;
}

Statement& PgHandle::updateStatement(const std::string& table,
                                     const std::vector<Assignment>& values, std::int64_t key,
                                     std::vector<std::string>& texts,
                                     std::vector<const char*>& bound) {
  std::string sets;
  for (size_t i = 0; i < values.size(); ++i)
    sets += (i ? "," : "") + quoted(values[i].column) + "=$" + std::to_string(i + 1);
  const std::string sql = "UPDATE " + quoted(table) + " SET " + sets + " WHERE " +
                          quoted(rowKeyOf(table)) + "=$" + std::to_string(values.size() + 1) +
                          " RETURNING *";
  Statement& s = prepareNative(sql, std::vector<Oid>(values.size() + 1, 0));
  bindAssignments(values, 1, texts, bound);
  texts.back() = std::to_string(key);
  bound.back() = texts.back().c_str();
  return s;
}

long PgHandle::updateRow(const std::string& table, const std::vector<Assignment>& values,
                         std::int64_t key) {
  std::vector<std::string> texts;
  std::vector<const char*> bound;
  Statement& s = updateStatement(table, values, key, texts, bound);
  PGresult* r = execute(s, bound);
  const long changed = PQntuples(r);
  keepWritten(table, key, r);
  return changed;
}

std::optional<long> PgHandle::updateRowAndCommit(const std::string& table,
                                                 const std::vector<Assignment>& values,
                                                 std::int64_t key) {
  requireOpen();
  // Nothing was sent since the transaction began: its BEGIN would have to
  // go first; the update goes the usual way.
  if (beginPending_) return std::nullopt;
  refuseWhenRequestGaveUp();
  std::vector<std::string> texts;
  std::vector<const char*> bound;
  Statement& s = updateStatement(table, values, key, texts, bound);
  if (s.generation != generation_)
    if (PGresult* failed = prepareAgain(s)) fail(failed);
  if (!PQenterPipelineMode(conn_)) return std::nullopt;
  written_.result.reset();
  ahead_.clear();
  // The update and the COMMIT, each with its result, then the pipeline's
  // end: a failed update skips the COMMIT, and the transaction stays open
  // (aborted) for the caller to end, as after updateRow.
  if (PQsendQueryPrepared(conn_, s.name.c_str(), int(bound.size()), bound.data(), nullptr, nullptr,
                          0))
    PQsendQueryParams(conn_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
  std::vector<PGresult*> results = pipelineResults(2);
  Result update(results[0]), commit(results[1]);
  if (PQresultStatus(update.r) != PGRES_TUPLES_OK) fail(std::exchange(update.r, nullptr));
  // Committed or not, the transaction is over on the server.
  abandonLevels();
  if (PQresultStatus(commit.r) != PGRES_COMMAND_OK) fail(std::exchange(commit.r, nullptr));
  if (std::string_view(PQcmdStatus(commit.r)) == "ROLLBACK")
    raise(dberr::CommandError, "事务已被回滚：其中的一条语句失败了。");
  countCommit();
  const long changed = PQntuples(update.r);
  keepWritten(table, key, std::exchange(update.r, nullptr));
  return changed;
}

void PgHandle::keepWritten(const std::string& table, std::int64_t key, PGresult* result) {
  written_.table = lowerName(table);
  written_.key = key;
  written_.result.reset(result);
}

std::shared_ptr<const ColumnSet> PgHandle::readRow(const std::string& table, std::int64_t key,
                                                   RowBuffer& row) {
  // In a transaction the row stays as read until it ends (see ReadLocks).
  Statement& s =
      prepareNative("SELECT * FROM " + quoted(table) + " WHERE " + quoted(rowKeyOf(table)) + "=$1" +
                        (inTransaction() ? " FOR UPDATE" : ""),
                    {kInt8});
  // The row just written came back with its write (RETURNING *, the columns
  // of SELECT * in their order): read from there, without asking again.
  if (written_.result && written_.key == key && written_.table == lowerName(table) &&
      PQnfields(written_.result.get()) == int(s.resultTypes.size())) {
    storeRows(written_.result.get(), s, row);
    written_ = {};
    return s.columns;
  }
  const std::string text = std::to_string(key);
  Result r(execute(s, {text.c_str()}));
  storeRows(r.r, s, row);
  return s.columns;
}

}  // namespace zurvafun::db::detail::postgres
