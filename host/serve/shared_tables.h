// What the tables that the servers of one site share in its database (the
// sessions, the counts of the request limits) have in common: the clock they
// count by, and how they open the database and make their tables.
#pragma once

#include <initializer_list>
#include <string_view>

#include "db/db.h"

namespace zurvafun::serve::shared_tables {

// Seconds since the epoch, on the wall clock that every server shares.
double wallClock();

// Opens `conn` on the database of `params`; raises when it cannot (`what`
// names the tables' use: "the sessions").
db::Connection& open(db::Connection& conn, const db::ConnectionParams& params,
                     std::string_view what);

// Runs `statements` (CREATE … IF NOT EXISTS) on the database of `params`.
// Two servers starting at once may both make a table: the second finds it
// made. Throws std::runtime_error when the database cannot be opened.
void create(const db::ConnectionParams& params, std::string_view what,
            std::initializer_list<std::string_view> statements);

}  // namespace zurvafun::serve::shared_tables
