#include "host/serve/limit_table.h"

#include <algorithm>
#include <cmath>

#include "host/serve/shared_tables.h"
#include "runtime/error.h"

namespace zurvafun::serve {

namespace {

// Longer keys (an address a proxy forwarded, which any client may write) are
// cut: the key stays a key, and the row stays small.
constexpr std::size_t kLongestKey = 120;

// How often the rows of whole budgets are deleted.
constexpr LimitTable::Seconds kSweepSeconds = 60;

}  // namespace

LimitTable::LimitTable(db::ConnectionParams params) : params_(std::move(params)) {}

LimitTable::Seconds LimitTable::wallClock() { return shared_tables::wallClock(); }

db::Connection& LimitTable::open(db::Connection& conn) const {
  return shared_tables::open(conn, params_, "the request limits");
}

void LimitTable::createTable() {
  shared_tables::create(
      params_, "the request limits",
      {"CREATE TABLE IF NOT EXISTS zurva_limits (k VARCHAR(160) PRIMARY KEY, refilled FLOAT)"});
}

int LimitTable::take(std::string_view key, const Budget& budget, Seconds now) {
  const Variant k(std::string(key.substr(0, kLongestKey)));
  const double step = budget.perSeconds / std::max(budget.requests, 1);
  // The latest moment of a whole budget that still leaves this attempt (a
  // millisecond more, so that sums of steps rounded apart count as equal).
  const double latest = now + budget.perSeconds - step + 0.001;
  db::Connection conn;
  open(conn);
  sweep(conn, now);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (conn.ExecuteAction("update zurva_limits set refilled=(case when refilled>? then refilled "
                           "else ? end)+? where k=? and refilled<=?",
                           {Variant(now), Variant(now), Variant(step), k, Variant(latest)}) > 0)
      return 0;
    try {
      if (conn.ExecuteAction("insert into zurva_limits (k, refilled) select ?, ? where not exists "
                             "(select 1 from zurva_limits where k=?)",
                             {k, Variant(now + step), k}) > 0)
        return 0;
      break;
    } catch (const VbError&) {
      // Another server inserted the key meanwhile: its row is counted once more.
      if (db::databaseUnavailable()) throw;
    }
  }
  db::Recordset rs = conn.Execute("select refilled from zurva_limits where k=?", {k});
  if (rs.eof()) return 1;
  return std::max(1, static_cast<int>(std::ceil(CDbl(rs(0)) - latest)));
}

void LimitTable::giveBack(std::string_view key, const Budget& budget) {
  const double step = budget.perSeconds / std::max(budget.requests, 1);
  db::Connection conn;
  open(conn).ExecuteAction("update zurva_limits set refilled=refilled-? where k=?",
                           {Variant(step), Variant(std::string(key.substr(0, kLongestKey)))});
}

void LimitTable::sweep(db::Connection& conn, Seconds now) {
  {
    std::lock_guard lock(sweepMutex_);
    if (now - lastSweep_ < kSweepSeconds) return;
    lastSweep_ = now;
  }
  conn.ExecuteAction("delete from zurva_limits where refilled<?", {Variant(now)});
}

}  // namespace zurvafun::serve
