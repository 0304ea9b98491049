// Budgets of attempts per key (a limit's name and a client address) kept in
// the site's database (table zurva_limits), so that every server of a site
// counts one client's attempts together and a restart forgets none.
//
// A budget allows `requests` attempts within `perSeconds`, which come back
// evenly over that time (as the host's in-memory RateLimiter counts). A key is
// one row holding a single moment: when its budget is whole again, at which
// each attempt is moved on by perSeconds / requests. An attempt is therefore
// one conditional update of one row (an insert the first time a key is
// seen); a refused one reads the row once more to say how long to wait. A
// row whose moment has passed means what no row means, a whole budget: such
// rows are deleted now and then, by whichever server comes first.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "db/db.h"

namespace zurvafun::serve {

class LimitTable {
 public:
  // Seconds since the epoch, on the wall clock that every server shares.
  using Seconds = double;

  struct Budget {
    int requests;       // attempts...
    double perSeconds;  // ...within this many seconds
  };

  explicit LimitTable(db::ConnectionParams params);

  // Makes the table when the database lacks it. Throws std::runtime_error
  // when the database cannot be opened.
  void createTable();

  // Takes one attempt of `budget` for `key` at `now`: 0 when there was one,
  // else the whole seconds until there is (at least 1). Raises what the
  // database layer raises when the database cannot be reached.
  int take(std::string_view key, const Budget& budget, Seconds now);
  // Gives back an attempt taken for `key` (one that turned out not to count).
  void giveBack(std::string_view key, const Budget& budget);

  static Seconds wallClock();

 private:
  db::Connection& open(db::Connection& conn) const;
  void sweep(db::Connection& conn, Seconds now);

  const db::ConnectionParams params_;
  std::mutex sweepMutex_;
  Seconds lastSweep_ = 0;
};

}  // namespace zurvafun::serve
