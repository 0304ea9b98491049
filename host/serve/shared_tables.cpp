/*
 * Supplies what the shared tables have in common: a wall-clock time in seconds, a connection
 * opener that raises a script error when the database will not open, and a setup routine that
 * opens its own connection and runs its statements, running the whole list once more after a first
 * failure.
 */
#include "host/serve/shared_tables.h"

#include <chrono>
#include <stdexcept>
#include <string>

#include "runtime/error.h"

namespace zurvafun::serve::shared_tables {

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

db::Connection& open(db::Connection& conn, const db::ConnectionParams& params,
                     std::string_view what) {
  if (!conn.Open(params))
    raise(err::InvalidCall, std::string(what) + "' database cannot be opened");
  return conn;
}

void create(const db::ConnectionParams& params, std::string_view what,
            std::initializer_list<std::string_view> statements) {
  db::Connection conn;
  if (!conn.Open(params))
    throw std::runtime_error("cannot open the database " + params.database + " on " +
                             params.server + " for " + std::string(what));
  for (int attempt = 0;; ++attempt) {
    try {
      for (std::string_view statement : statements) conn.ExecuteAction(statement);
      return;
    } catch (const VbError&) {
      // A second failure propagates; after the first, every statement runs again from the start.
      if (attempt > 0) throw;
    }
  }
}

}  // namespace zurvafun::serve::shared_tables
