#include "showcase/gallery_pool.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "framework/copies/rebuilds.h"
#include "runtime/kept.h"

namespace zurvafun::showcase {

void GalleryPool::finish() {
  std::sort(adding_.begin(), adding_.end(), ById{});
  adding_.erase(std::unique(adding_.begin(), adding_.end(),
                            [](const Candidate& a, const Candidate& b) { return a.id == b.id; }),
                adding_.end());
  std::vector<Ranked> placed, others;
  for (const Candidate& c : adding_) (c.placed ? placed : others).push_back({c.money, c.id});
  std::sort(placed.begin(), placed.end(), Before{});
  std::sort(others.begin(), others.end(), Before{});
  placed_.assign(placed);
  others_.assign(others);
  byId_.assign(adding_);
  adding_ = {};
  recount();
}

void GalleryPool::recount() {
  top_ = bound_ = 0;
  if (byId_.empty()) return;
  top_ = byId_.back().id;
  bound_ = top_;
  if (byId_.size() > 8) {
    auto p = byId_.begin();
    for (int i = 0; i < 8; ++i) byId_.next(p);
    bound_ = byId_.at(p).id;
  }
}

void GalleryPool::insert(const Candidate& c) {
  byId_.insert(c);
  (c.placed ? placed_ : others_).insert({c.money, c.id});
}

void GalleryPool::remove(std::int32_t id) {
  const Candidate* found = byId_.find({id, 0, false});
  if (!found) return;
  const Candidate c = *found;
  (c.placed ? placed_ : others_).erase({c.money, c.id});
  byId_.erase(c);
}

std::shared_ptr<const GalleryPool> GalleryPool::patched(const std::vector<std::int32_t>& changed,
                                                        const std::vector<Candidate>& rows) const {
  auto next = std::make_shared<GalleryPool>(*this);
  for (const std::int32_t id : changed) next->remove(id);
  for (const Candidate& row : rows) {
    next->remove(row.id);  // a member listed twice comes back once
    next->insert(row);
  }
  next->recount();
  return next;
}

std::vector<std::int32_t> GalleryPool::window(std::int32_t pick, std::size_t n) const {
  std::vector<std::int32_t> ids;
  // The unplaced candidates at or below the pick, run by run: each run holds
  // one amount, its members numbered from the highest down. `at` goes to the
  // first such member of the run it stands in, or of a later run.
  Order::Position at = others_.begin();
  const auto seekRun = [&] {
    while (!others_.atEnd(at)) {
      const double money = others_.at(at).money;
      at = others_.lowerBound({money, pick});
      if (!others_.atEnd(at) && others_.at(at).money == money) return;
    }
  };
  seekRun();
  Order::Position placed = placed_.begin();
  while (ids.size() < n) {
    const bool havePlaced = !placed_.atEnd(placed);
    const bool haveOther = !others_.atEnd(at);
    if (!havePlaced && !haveOther) break;
    if (haveOther && (!havePlaced || Before{}(others_.at(at), placed_.at(placed)))) {
      const double money = others_.at(at).money;
      ids.push_back(others_.at(at).id);
      others_.next(at);
      if (!others_.atEnd(at) && others_.at(at).money != money) seekRun();
    } else {
      ids.push_back(placed_.at(placed).id);
      placed_.next(placed);
    }
  }
  return ids;
}

namespace {

// The rank of an amount: a Null one ranks last.
double moneyRank(const Variant& money) {
  return money.isNull() ? -std::numeric_limits<double>::infinity() : CDbl(money);
}

std::vector<Candidate> readCandidates(db::Connection& conn, const sql::Statement& candidates) {
  std::vector<Candidate> rows;
  for (db::Recordset rs = conn.Execute(candidates); !rs.eof(); rs.MoveNext())
    rows.push_back({CLng(rs(0)), moneyRank(rs(1)), eq(rs(2), 1)});
  return rows;
}

// The candidate statement narrowed to the members `ids`.
sql::Statement onlyMembers(const sql::Statement& candidates, const std::vector<std::int32_t>& ids) {
  return sql::statement("{} and userid in ({})", candidates, sql::numberList(ids));
}

// Pools kept at most: the home page's and one per region page visited; past
// that, the process starts over.
constexpr std::size_t kMostPools = 512;

}  // namespace

std::shared_ptr<const GalleryPool> readGalleryPool(db::Connection& conn,
                                                   const sql::Statement& candidates) {
  auto pool = std::make_shared<GalleryPool>();
  for (const Candidate& c : readCandidates(conn, candidates)) pool->add(c.id, c.money, c.placed);
  pool->finish();
  return pool;
}

sql::Statement GalleryQuery::candidates() const {
  return sql::statement("select userid,{},case when {} then 1 else 0 end from zurva_user where {}",
                        money, placed, condition);
}

std::vector<std::int32_t> galleryMembers(const GalleryPool& pool, const GalleryDraw& draw,
                                         const GalleryCheck& check) {
  if (pool.count() == 0) return {};
  const std::int32_t pick =
      pool.count() > long(kGalleryShown) ? draw(pool.top(), pool.bound()) : pool.top();
  if (!check) return pool.window(pick, kGalleryShown);
  // The window read further, four times as far each time, until eight pass
  // or it ends; each member is checked once.
  std::vector<std::int32_t> shown;
  std::size_t checked = 0;
  for (std::size_t n = kGalleryShown;; n *= 4) {
    const std::vector<std::int32_t> window = pool.window(pick, std::min(n, kMostChecked));
    for (const std::int32_t id :
         check(std::vector<std::int32_t>(window.begin() + long(checked), window.end())))
      if (shown.size() < kGalleryShown) shown.push_back(id);
    checked = window.size();
    if (shown.size() == kGalleryShown || window.size() < n || n >= kMostChecked) return shown;
  }
}

std::vector<std::int32_t> readGalleryMembers(db::Connection& conn, const GalleryQuery& query,
                                             const GalleryDraw& draw) {
  // Every read below walks the ordered column's index (or the member
  // numbers) alone, which each backend plans as a range whatever it guesses
  // of the candidate condition; the candidate statement then decides over
  // the members read, by their numbers. `more(top)` reads the member numbers
  // of a range in order, the first `top` of them; the first `need`
  // candidates among them come back, in that order, read further while the
  // range holds more and they are short.
  const sql::Statement candidates = query.candidates();
  const auto first = [&](const std::function<sql::Statement(long top)>& more, std::size_t need) {
    std::vector<Candidate> found;
    for (long top = 16;; top *= 16) {
      std::vector<std::int32_t> ids;
      for (db::Recordset rs = conn.Execute(more(top)); !rs.eof(); rs.MoveNext())
        ids.push_back(CLng(rs(0)));
      std::vector<Candidate> rows;
      if (!ids.empty()) rows = readCandidates(conn, onlyMembers(candidates, ids));
      found.clear();
      for (const std::int32_t id : ids) {
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const Candidate& c) { return c.id == id; });
        if (row != rows.end() && found.size() < need) found.push_back(*row);
      }
      if (found.size() >= need || long(ids.size()) < top) return found;
    }
  };
  const sql::Statement marked = sql::statement("{} is not null", query.ordered);
  // The pick, from the member numbers: the lowest nine (the ninth is the
  // lower end of the draw) and the highest.
  const std::vector<Candidate> lowest = first(
      [&](long top) {
        return sql::statement("select top {} userid from zurva_user where {} order by userid", top,
                              marked);
      },
      kGalleryShown + 1);
  if (lowest.empty()) return {};
  const std::vector<Candidate> highest = first(
      [&](long top) {
        return sql::statement("select top {} userid from zurva_user where {} order by userid desc",
                              top, marked);
      },
      1);
  if (highest.empty()) return {};  // the candidates went between the two reads
  const std::int32_t pick =
      lowest.size() > kGalleryShown ? draw(highest[0].id, lowest[kGalleryShown].id) : highest[0].id;

  // The window's members are among the first eight placed candidates and the
  // first eight others at or below the pick, in the gallery's order: a pool
  // of these gives the window a pool of every candidate gives.
  GalleryPool found;
  for (const Candidate& c : first(
           [&](long top) {
             return sql::statement(
                 "select top {} userid from zurva_user where {}=2 order by {} desc,userid desc",
                 top, query.ordered, query.money);
           },
           kGalleryShown))
    if (c.placed) found.add(c.id, c.money, true);
  // The others one amount at a time, highest first: the next amount, then
  // its members at or below the pick (an index range), and Null last.
  std::size_t taken = 0;
  std::optional<Variant> amount;
  const auto take = [&](const sql::Statement& run) {
    for (const Candidate& c : first(
             [&](long top) {
               return sql::statement(
                   "select top {} userid from zurva_user where {}=1 and {} and userid<={} order by "
                   "userid desc",
                   top, query.ordered, run, pick);
             },
             kGalleryShown - taken)) {
      if (c.placed) continue;
      found.add(c.id, c.money, false);
      ++taken;
    }
  };
  while (taken < kGalleryShown) {
    db::Recordset next = conn.Execute(sql::statement(
        "select top 1 {} from zurva_user where {}=1 and {} is not null{} order by {} desc",
        query.money, query.ordered, query.money,
        amount ? sql::statement(" and {}<{}", query.money, sql::money(*amount)) : sql::Statement(),
        query.money));
    if (next.eof()) break;
    amount = next(0);
    take(sql::statement("{}={}", query.money, sql::money(*amount)));
  }
  if (taken < kGalleryShown) take(sql::statement("{} is null", query.money));
  found.finish();
  return found.window(pick, kGalleryShown);
}

GalleryPools& GalleryPools::process() {
  static kept::InProcess<GalleryPools> pools;
  return pools;
}

void GalleryPools::clear() {
  std::unique_lock lock(mutex_);
  entries_.clear();
}

std::shared_ptr<GalleryPools::Entry> GalleryPools::entry(const std::string& key) {
  {
    std::shared_lock lock(mutex_);
    if (const auto found = entries_.find(key); found != entries_.end()) return found->second;
  }
  std::unique_lock lock(mutex_);
  if (entries_.size() >= kMostPools && !entries_.contains(key)) entries_.clear();
  std::shared_ptr<Entry>& e = entries_[key];
  if (!e) e = std::make_shared<Entry>();
  return e;
}

void GalleryPools::put(Entry& entry, const data_versions::Stamp& stamp,
                       std::shared_ptr<const GalleryPool> pool) {
  // A pool read at an earlier stamp than the one in place never replaces it.
  const std::shared_ptr<const Copy> kept = entry.copy.get();
  if (kept && kept->stamp.atOrAfter(stamp) && kept->stamp.version > stamp.version) return;
  entry.copy.set(std::make_shared<const Copy>(Copy{stamp, std::move(pool)}));
}

void GalleryPools::postRebuild(const std::shared_ptr<Entry>& entry,
                               const db::ConnectionParams& params, const std::string& database,
                               const sql::Statement& candidates) {
  if (entry->rebuildPosted) return;
  entry->rebuildPosted = true;
  rebuilds::post([entry, params, database, candidates] {
    std::optional<data_versions::Stamp> stamp;
    std::shared_ptr<const GalleryPool> pool;
    try {
      db::Connection conn;
      if (conn.Open(params) && (stamp = data_versions::members(conn, database)))
        pool = readGalleryPool(conn, candidates);
    } catch (...) {
    }
    std::lock_guard lock(entry->changing);
    entry->rebuildPosted = false;
    if (pool) put(*entry, *stamp, std::move(pool));
  });
}

std::vector<std::int32_t> GalleryPools::members(db::Connection& conn,
                                                const db::ConnectionParams& params,
                                                const std::string& database,
                                                const std::optional<data_versions::Stamp>& now,
                                                const GalleryQuery& query, const GalleryDraw& draw,
                                                const GalleryCheck& check) {
  const sql::Statement candidates = query.candidates();
  if (now && !query.ordered.str().empty()) {
    const std::shared_ptr<Entry> e = entry(key(database, candidates));
    if (!ours(e->copy.get(), *now)) {
      {
        std::lock_guard lock(e->changing);
        if (!ours(e->copy.get(), *now)) postRebuild(e, params, database, candidates);
      }
      // Read under the condition a moment ago: checked all the same.
      return check(readGalleryMembers(conn, query, draw));
    }
  }
  return galleryMembers(*pool(conn, params, database, now, candidates), draw, check);
}

std::string GalleryPools::key(const std::string& database, const sql::Statement& candidates) {
  return database + '\n' + candidates.str();
}

bool GalleryPools::ours(const std::shared_ptr<const Copy>& copy, const data_versions::Stamp& now) {
  return copy && copy->stamp.database == now.database;
}

std::shared_ptr<const GalleryPool> GalleryPools::pool(
    db::Connection& conn, const db::ConnectionParams& params, const std::string& database,
    const std::optional<data_versions::Stamp>& now, const sql::Statement& candidates) {
  if (!now) return readGalleryPool(conn, candidates);
  const std::shared_ptr<Entry> e = entry(key(database, candidates));
  std::shared_ptr<const Copy> kept = e->copy.get();
  // The pool counted on the copy's handle (this thread's share), not on the
  // pool's own count, which every page would update.
  if (ours(kept, *now) && kept->stamp.atOrAfter(*now)) return {kept, kept->pool.get()};

  std::unique_lock<std::mutex> lock;
  if (!ours(kept, *now)) {
    // No pool yet: the first page waits for it, and the pages that come
    // meanwhile wait for the same one.
    lock = std::unique_lock(e->changing);
    kept = e->copy.get();
    if (!ours(kept, *now)) {
      std::shared_ptr<const GalleryPool> pool = readGalleryPool(conn, candidates);
      put(*e, *now, pool);
      return pool;
    }
  } else {
    // Behind: one page brings the pool up to date, the others use it as it is.
    lock = std::unique_lock(e->changing, std::try_to_lock);
    if (!lock) return kept->pool;
    kept = e->copy.get();
  }
  if (kept->stamp.atOrAfter(*now) || e->rebuildPosted) return kept->pool;
  const std::optional<std::vector<std::int32_t>> changed =
      data_versions::changedMembers(conn, kept->stamp, *now, kMostPatched);
  if (!changed) {
    postRebuild(e, params, database, candidates);
    return kept->pool;
  }
  std::shared_ptr<const GalleryPool> pool =
      changed->empty()
          ? kept->pool
          : kept->pool->patched(*changed, readCandidates(conn, onlyMembers(candidates, *changed)));
  put(*e, *now, pool);
  return pool;
}

}  // namespace zurvafun::showcase
