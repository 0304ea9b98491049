// Configuration, the choice of backend for the connection parameters, what
// the backends share (transaction levels, value conversions, column sets) and
// Connection.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "db/db.h"
#include "db/internal.h"
#include "db/sqlite/functions.h"
#include "runtime/dates.h"
#include "runtime/error.h"

namespace zurvafun::db {

using detail::equalsIgnoreCase;

namespace {

// Read without a lock by the name checks, the path builders and Open below; configure() replaces
// it whole.
Config gConfig;

// Transactions committed through the layer's handles (see commitCount()).
std::atomic<std::uint64_t> gCommits{0};

// True for one of the four fixed local names or the configured local name, compared ignoring case,
// so "LOCALHOST" matches. An empty localServerName is skipped, so an empty server parameter is not
// taken as local through it.
bool localServer(std::string_view server) {
  static const std::array<std::string_view, 4> kLocal = {"(local)", ".", "localhost", "127.0.0.1"};
  for (std::string_view name : kLocal)
    if (equalsIgnoreCase(server, name)) return true;
  return !gConfig.localServerName.empty() && equalsIgnoreCase(server, gConfig.localServerName);
}

// A database name is a file name of the data folder (or a database of a
// server), never a path.
bool validDatabaseName(std::string_view name) {
  // Empty names, names over 128 characters and names starting with a dot fail here. For example
  // ".main" fails at this line, and "a..b" passes the loop but fails at the final search.
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  // A slash, a backslash, a colon or an embedded NUL would let the name reach outside the data
  // folder as a path.
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return name.find("..") == std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------- configuration

void configure(Config config) {
  detail::sqlite::configureLibrary();
  gConfig = std::move(config);
}
const Config& config() { return gConfig; }

const ServerConfig* serverNamed(std::string_view name) {
  // A local name never maps to a configured server, even one with the same name; such names always
  // mean the embedded files.
  if (localServer(name)) return nullptr;
  for (const ServerConfig& server : gConfig.servers)
    if (equalsIgnoreCase(server.name, name)) return &server;
  return nullptr;
}

// The name is not validated here. With dataDir empty the result is "./<name>.db", and "data" and
// "data/" both give "data/<name>.db", because the slash is added only when missing.
std::string databaseFile(std::string_view name) {
  std::string dir = gConfig.dataDir.empty() ? "." : gConfig.dataDir;
  if (dir.back() != '/') dir += '/';
  return dir + std::string(name) + ".db";
}

// On a server the key is "host:port/" plus prefix and database in lower case. For example host
// "db", port 5432, prefix "site_" and database "Main" give "db:5432/site_main". On the embedded
// backend it is the file path.
std::string databaseKey(const ConnectionParams& params) {
  if (const ServerConfig* server = serverNamed(params.server))
    return server->host + ':' + std::to_string(server->port) + '/' +
           detail::lowerAscii(server->databasePrefix + params.database);
  return databaseFile(params.database);
}

std::string schemaText() {
  if (gConfig.schemaFile.empty()) return gConfig.schema.sql;
  const std::string& file = gConfig.schemaFile;
  std::ifstream in(file, std::ios::binary);
  // The error carries the standard description for 53 with the file name appended.
  if (!in) raise(53, errorDescription(53) + ": " + file);
  std::ostringstream text;
  // The file is read whole in binary mode, so the statements reach the backend unchanged.
  text << in.rdbuf();
  return text.str();
}

void createDatabase(const std::string& file, std::string_view schemaSql) {
  detail::sqlite::createFile(file, schemaSql);
}

void createDatabase(const ConnectionParams& params, std::string_view schemaSql) {
  // The name is checked before either backend sees it, so a path-like name never becomes a file or
  // a server database.
  if (!validDatabaseName(params.database))
    raise(dberr::CommandError, "数据库名称无效：" + params.database);
  if (const ServerConfig* server = serverNamed(params.server))
    detail::postgres::createDatabase(*server, params, schemaSql);
  else
    detail::sqlite::createFile(databaseFile(params.database), schemaSql);
}

void dropDatabase(const ConnectionParams& params) {
  // Unlike createDatabase, an invalid name is ignored here rather than raised.
  if (!validDatabaseName(params.database)) return;
  if (const ServerConfig* server = serverNamed(params.server)) {
    detail::postgres::dropDatabase(*server, params);
  } else {
    // The empty suffix removes the main file and the others remove SQLite's WAL, shared-memory and
    // journal companions. A file that does not exist is not an error, because the result of
    // std::remove is ignored.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      std::remove((databaseFile(params.database) + suffix).c_str());
    detail::sqlite::recheckFiles();
  }
}

void copyDatabase(const std::string& file, const ConnectionParams& params) {
  const ServerConfig* server = serverNamed(params.server);
  // Copying only targets a configured server; a local or unknown server name raises.
  if (!server) raise(dberr::CommandError, "不是数据库服务器：" + params.server);
  detail::postgres::copyDatabase(*server, params, file);
}

void releasePooledConnections() {
  detail::sqlite::releaseThreadHandles();
  detail::postgres::releaseThreadHandles();
}

void beginRequest() {
  detail::sqlite::beginRequest();
  detail::postgres::beginRequest();
}

namespace {
// See databaseUnavailable().
thread_local bool tUnavailable = false;
// See databaseCannotWrite().
thread_local bool tCannotWrite = false;
}  // namespace

void endRequest() {
  detail::sqlite::endRequest();
  detail::postgres::endRequest();
  // These per-thread flags are cleared only here, so once set they hold for the rest of the
  // request.
  tUnavailable = false;
  tCannotWrite = false;
}

bool databaseUnavailable() { return tUnavailable; }
bool databaseCannotWrite() { return tCannotWrite; }

std::uint64_t commitCount() {
  // The acquire load pairs with the release increment in countCommit().
  const std::uint64_t all = gCommits.load(std::memory_order_acquire);
  const std::optional<std::uint64_t> reading = detail::sqlite::sharedReadCommits();
  // The result is the lower of the global count and the count at which this thread's shared read
  // began. For example, 120 commits so far with a shared read begun at 100 gives 100; without a
  // shared read it gives 120.
  return reading ? std::min(all, *reading) : all;
}

void closeAllConnections() { detail::Handle::closeEveryHandle(); }

void registerDialect(sqlite3* handle) { detail::registerFunctions(handle); }

// ---------------------------------------------------------------- shared by the backends

namespace detail {

const char* const kConnectionClosed = "连接无法用于执行此操作。在此上下文中它可能已被关闭或无效。";

void markUnavailable() noexcept { tUnavailable = true; }
void markCannotWrite() noexcept {
  // Cannot-write always implies unavailable, so both flags are set together.
  tUnavailable = true;
  tCannotWrite = true;
}

std::uint64_t Handle::begin() {
  requireOpen();
  // The first level starts the backend's real transaction. Each later level is a savepoint named
  // by the depth before the push: at depth 2 it is "SAVEPOINT zv_2". The ids come from an
  // increasing counter, so a stale id never matches a later level.
  const size_t depth = levels_.size();
  if (depth == 0)
    beginOutermost();
  else
    savepoint("SAVEPOINT zv_" + std::to_string(depth));
  levels_.push_back(Level{++nextLevel_, false});
  return nextLevel_;
}

bool Handle::holds(std::uint64_t level) const {
  for (const Level& l : levels_)
    if (l.id == level) return true;
  return false;
}

// The level is only marked ended; settleLevels ends it once every level inside it has ended too.
// False means the id is no longer held, because an outer level was rolled back; CommitTrans raises
// on that.
bool Handle::commit(std::uint64_t level) {
  for (Level& l : levels_) {
    if (l.id != level) continue;
    l.ended = true;
    settleLevels();
    return true;
  }
  return false;
}

// Ends the innermost levels that were committed: savepoints are released, the
// outermost level commits. A failed commit rolls everything back and raises.
void Handle::settleLevels() {
  // The loop pops ended levels from the innermost out. With levels [1 open, 2 ended, 3 ended],
  // level 3 releases zv_2, level 2 releases zv_1, and the loop stops at level 1.
  while (!levels_.empty() && levels_.back().ended) {
    if (levels_.size() > 1) {
      savepoint("RELEASE zv_" + std::to_string(levels_.size() - 1));
      levels_.pop_back();
      continue;
    }
    try {
      commitOutermost();
    } catch (...) {
      abandonLevels();
      throw;
    }
    // The levels are cleared after both a successful and a failed outermost commit, which also
    // ends the loop.
    abandonLevels();
  }
}

long Handle::updateRowEnding(std::uint64_t level, const std::string& table,
                             const std::vector<Assignment>& values, std::int64_t key) {
  // The combined update-and-commit is tried only when the given level is the one open level. When
  // it gives no count, the row is updated inside the transaction as usual.
  if (levels_.size() == 1 && levels_.front().id == level)
    if (const std::optional<long> changed = updateRowAndCommit(table, values, key)) return *changed;
  return updateRow(table, values, key);
}

void Handle::rollback(std::uint64_t level) noexcept {
  // The index of the level names its savepoint, matching begin(). resize(i) drops that level and
  // every inner one. An id not held does nothing.
  for (size_t i = 0; i < levels_.size(); ++i) {
    if (levels_[i].id != level) continue;
    if (i == 0) {
      rollbackOutermost();
    } else {
      const std::string n = std::to_string(i);
      rollbackToSavepoint("ROLLBACK TO zv_" + n + "; RELEASE zv_" + n);
    }
    levels_.resize(i);
    if (levels_.empty()) levelsEnded();
    // Exceptions are swallowed because this method is noexcept; a failed outermost commit has
    // already cleared the levels inside settleLevels.
    try {
      settleLevels();  // outer levels that ended meanwhile commit now
    } catch (...) {
    }
    return;
  }
}

namespace {

// Every open handle of every thread, for closeAllConnections(). Never
// destroyed: threads may end after the process's static objects.
struct Registry {
  // Guards the set against handles enlisting and delisting on other threads.
  std::mutex mutex;
  std::unordered_set<Handle*> handles;
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void Handle::countCommit() noexcept { gCommits.fetch_add(1, std::memory_order_release); }

std::uint64_t Handle::commitsSoFar() noexcept { return gCommits.load(std::memory_order_acquire); }

void Handle::enlist() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.handles.insert(this);
}

void Handle::delist() noexcept {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.handles.erase(this);
}

void Handle::closeEveryHandle() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Each handle is closed while the lock is held, so none can delist or enlist midway.
  for (Handle* h : r.handles) h->close();
}

void Handle::abandonLevels() noexcept {
  levels_.clear();
  levelsEnded();
}

void Handle::requireOpen() const {
  if (!isOpen()) raise(dberr::ConnectionNotOpen, kConnectionClosed);
}

// The tests run in order, so "smallint" and "tinyint" are caught before "int". SMALLINT gives
// Integer, BIGINT gives Long, DECIMAL matches "dec", DATETIME matches "date", and VARCHAR(50)
// gives Text. A null declaration, such as a computed column's, gives Dynamic.
ValueKind valueKindOf(const char* declared) {
  if (!declared) return ValueKind::Dynamic;
  const std::string t = lowerAscii(declared);
  auto has = [&](std::string_view part) { return t.find(part) != std::string::npos; };
  if (has("smallint") || has("tinyint")) return ValueKind::Integer;
  if (has("int")) return ValueKind::Long;
  if (has("bit")) return ValueKind::Boolean;
  if (has("money") || has("dec") || has("numeric")) return ValueKind::Currency;
  if (has("date") || has("time")) return ValueKind::Date;
  if (has("char") || has("text") || has("clob")) return ValueKind::Text;
  return ValueKind::Dynamic;
}

int ColumnSet::find(std::string_view name) const {
  // The lengths first: a page reads fields of rows of some sixty columns.
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].name.size() == name.size() && equalsIgnoreCase(columns[i].name, name))
      return int(i);
  // -1 when no column has the name.
  return -1;
}

const std::vector<int>& ColumnSet::baseColumnPlaces(
    const std::shared_ptr<const ColumnSet>& baseRow) const {
  // The mapping is cached on the base column set's pointer. A call with the same shared_ptr
  // returns it unchanged; a different one rebuilds it. Computed columns, columns without a base
  // name and base names not found stay -1.
  if (placesOf_ == baseRow) return places_;
  places_.assign(columns.size(), -1);
  for (size_t c = 0; c < columns.size(); ++c)
    if (!columns[c].baseColumn.empty() && !columns[c].computed)
      places_[c] = baseRow->find(columns[c].baseColumn);
  placesOf_ = baseRow;
  return places_;
}

Bound boundValue(const Variant& v, ColKind kind) {
  Bound b;
  // Null and Empty both bind as a default Bound.
  if (v.isNull() || v.isEmpty()) return b;
  auto text = [&](std::string s) {
    b.tag = Bound::Text;
    b.text = std::move(s);
    return b;
  };
  auto currency = [&](std::int64_t scaled) {
    b.tag = Bound::Currency;
    b.integer = scaled;
    return b;
  };
  switch (kind) {
    case ColKind::Int: {
      // Values are rounded half to even before the range check, so 2.5 gives 2 and 3.5 gives 4.
      // Magnitudes of 9.2e18 or more, and NaN through the negated comparison, raise Overflow
      // rather than reaching the cast to long long.
      const double d = bankersRound(toNumber(v));
      if (!(std::fabs(d) < 9.2e18)) raise(err::Overflow);
      b.tag = Bound::Int;
      b.integer = static_cast<long long>(d);
      return b;
    }
    case ColKind::Numeric: return currency(CCur(v).currencyScaledValue());
    case ColKind::Date: return text(dateTimeText(dateSerialOf(v)));
    case ColKind::Text: return text(CStr(v));
    // A column of unknown kind binds by the variant's own type below.
    case ColKind::Unknown: break;
  }
  switch (v.type()) {
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
      b.tag = Bound::Int;
      b.integer = static_cast<long long>(toNumber(v));
      return b;
    case VarType::Double:
      b.tag = Bound::Real;
      b.real = toNumber(v);
      return b;
    case VarType::Currency: return currency(v.currencyScaledValue());
    case VarType::Date: return text(dateTimeText(v.dateValue()));
    default: return text(CStr(v));
  }
}

// A use matches only when every pinned literal has the same text and every slot fed by a literal
// accepts the current one. `slots` takes each candidate's slots, so it is meaningful only when a
// prepared statement is returned.
Prepared* ShapeCache::find(const Shape& shape, std::vector<Slot>& slots) const {
  auto it = shapes_.find(shape.key);
  if (it == shapes_.end()) return nullptr;
  for (const Use& use : it->second) {
    bool same = true;
    for (const auto& [l, text] : use.pinned) same = same && shape.literals[size_t(l)] == text;
    if (!same) continue;
    slots = use.slots;
    for (size_t k = 0; k < slots.size() && same; ++k)
      if (use.slotLiterals[k] >= 0) same = literalSlot(shape.literals[size_t(use.slotLiterals[k])], slots[k]);
    if (same) return use.prepared;
  }
  return nullptr;
}

void ShapeCache::remember(const Shape& shape, Prepared* p, const Translation& t) {
  constexpr size_t kShapes = 400, kUsesPerShape = 8;
  // Growth is bounded by clearing all shapes at 400 and by dropping the oldest of a shape's uses
  // at 8.
  if (shapes_.size() >= kShapes) shapes_.clear();
  std::vector<Use>& uses = shapes_[shape.key];
  if (uses.size() >= kUsesPerShape) uses.erase(uses.begin());
  Use use{p, t.slots, t.slotLiterals, {}};
  for (int l : t.pinned) use.pinned.emplace_back(l, std::string(shape.literals[size_t(l)]));
  uses.push_back(std::move(use));
}

// `text` and `otherText` are the buffers that the two cells' offsets and lengths index into. Value
// cells never compare equal.
bool Cell::sameValue(const Cell& other, std::string_view text, std::string_view otherText) const {
  if (tag != other.tag) return false;
  switch (tag) {
    case Null: return true;
    case Int: return integer == other.integer;
    case Real: return real == other.real;
    case Text: return text.substr(offset, length) == otherText.substr(other.offset, other.length);
    case Value: return false;
  }
  return false;
}

}  // namespace detail

// ---------------------------------------------------------------- Connection

Connection::Connection() = default;
Connection::~Connection() { Close(); }
Connection::Connection(Connection&& other) noexcept
    : handle_(std::move(other.handle_)), transactions_(std::move(other.transactions_)) {
  // Clearing the source's levels keeps its destructor's Close from rolling back levels this
  // connection now owns.
  other.transactions_.clear();
}
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // This connection's own unfinished transactions are rolled back before it takes the other's.
    Close();
    handle_ = std::move(other.handle_);
    transactions_ = std::move(other.transactions_);
    other.transactions_.clear();
  }
  return *this;
}

bool Connection::Open(const ConnectionParams& p) {
  // Closing first means any failure below leaves the connection closed.
  Close();
  // An invalid name fails without marking the database unavailable.
  if (!validDatabaseName(p.database)) return false;
  // When the name matches the configured database ignoring case, the configured spelling is what
  // the embedded backend opens.
  const bool own = !gConfig.database.empty() && equalsIgnoreCase(p.database, gConfig.database);
  try {
    if (const ServerConfig* server = serverNamed(p.server)) {
      handle_ = detail::postgres::open(*server, p, own);
    } else {
      // A server parameter that is neither configured nor local, a wrong user or an inexact
      // password fails here without marking unavailability.
      if (!localServer(p.server) || !equalsIgnoreCase(p.user, gConfig.user) ||
          p.password != gConfig.password)
        return false;
      handle_ = detail::sqlite::open(own ? gConfig.database : p.database, own);
    }
  } catch (const std::exception&) {
    handle_.reset();
  }
  // Only a backend that failed to open, or threw, marks the request's database as unavailable.
  if (!handle_) detail::markUnavailable();
  return handle_ != nullptr;
}

void Connection::Close() {
  // A transaction this connection began and did not finish is rolled back,
  // so that it never outlives the connection on the shared handle.
  while (!transactions_.empty()) RollbackTrans();
  // The handle is reset only after the rollbacks, which need it.
  handle_.reset();
}

const std::shared_ptr<detail::Handle>& Connection::handle() const {
  if (!handle_) raise(dberr::ConnectionNotOpen, detail::kConnectionClosed);
  return handle_;
}

// Execute, which gives a Recordset, is in db/recordset.cpp.

long Connection::ExecuteAction(std::string_view sql) { return ExecuteAction(sql, {}); }

long Connection::ExecuteAction(std::string_view sql, const std::vector<Variant>& params) {
  detail::Handle& h = *handle();
  std::vector<detail::Slot> slots;
  // prepare fills the slots that run then binds the parameters to; run gives the number of rows
  // changed.
  detail::Prepared& p = h.prepare(sql, false, slots);
  return h.run(p, slots, params, nullptr);
}

void Connection::prefetch(const std::vector<std::string>& sqls) { handle()->prefetch(sqls); }

bool Connection::sendsAhead() const { return handle()->sendsAhead(); }

// The level is recorded only after begin succeeds.
void Connection::BeginTrans() { transactions_.push_back(handle()->begin()); }

void Connection::CommitTrans() {
  detail::Handle& h = *handle();
  // handle() runs first, so a closed connection raises 3709 before the no-transaction error.
  if (transactions_.empty()) raise(dberr::CommandError, "没有活动的事务。");
  const std::uint64_t level = transactions_.back();
  // The level is popped before the commit, so a failed commit leaves no stale level behind.
  transactions_.pop_back();
  if (!h.commit(level)) raise(dberr::CommandError, "事务已被回滚：外层的事务在它结束之前回滚了。");
}

void Connection::RollbackTrans() noexcept {
  // A closed connection, or one without transactions, does nothing; otherwise the innermost level
  // is rolled back.
  if (!handle_ || transactions_.empty()) return;
  const std::uint64_t level = transactions_.back();
  transactions_.pop_back();
  handle_->rollback(level);
}

}  // namespace zurvafun::db
