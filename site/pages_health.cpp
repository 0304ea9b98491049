// "/health": whether this server can serve its pages, for a load balancer
// or a monitor. 200 "ok" while the site's database answers a trivial
// statement (through the pool, as a page's would); otherwise 503 with
// Retry-After. Never cached.
#include <exception>

#include "db/db.h"
#include "site/pages.h"
#include "site/site_page.h"

namespace zurvafun::site {

namespace {

void healthPage(serve::PageContext& p) {
  p.Response.ContentType = "text/plain";
  p.Response.CacheControl = "no-store";
  bool answers = false;
  try {
    db::Connection conn;
    answers = conn.Open(databaseParams(p)) && conn.Execute("select 1")(0).str() == "1";
  } catch (const std::exception&) {
  }
  if (answers) {
    p.Response.Write("ok\n");
    return;
  }
  p.Response.Status = 503;
  p.Response.AddHeader("Retry-After", "5");
  p.Response.Write("database unavailable\n");
}

}  // namespace

void registerHealthPage(serve::PageRegistry& pages) { pages.add("/health", healthPage); }

}  // namespace zurvafun::site
