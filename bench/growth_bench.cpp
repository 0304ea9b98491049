// How the pages that read many members grow with the membership: the demo
// database at 3,000, 30,000, 100,000 and 300,000 members (the first argument).
//   BM_QuickSearch          the home page's quick search, a member viewing:
//                           page 2 of women aged 20 to 30 (second argument 0),
//                           page 2 of every woman (aged 0 to 150; 1), the last
//                           page of women aged 20 to 30 (2)
//   BM_CityPage             the city page /city.asp?city=0&city1=0, as a guest
//                           (second argument 0) and as a member (1), after a
//                           first visit
//   BM_SearchResults        the result page of the worked example's search
//                           (women aged 20 to 30, 160 to 180 cm, education 122
//                           to 127), a member viewing
//   BM_GalleryRebuild       a gallery without its pool (the first one after a
//                           start): the home page's (second argument 0), read
//                           from the index of its order while its pool is made
//                           on the rebuild thread; the first province's (1)
//                           and its first city's (2), with their pools made
//   BM_GalleryPoolMade      the same for the home page, until its pool made on
//                           the rebuild thread is in place
//   BM_GalleryAfterAChange  a change of one member that the gallery reads, then
//                           the home gallery (its pool brought up to date)
//   BM_ShowcaseList         the showcase list made afresh (after a purchase,
//                           and once a minute)
//   BM_PartyList            the party list page /party.asp (its first page),
//                           with the demo's parties (second argument 1) and
//                           with a hundred times as many (100)
//   BM_MemberHome           the member home /indexw.asp of demo member 1, the
//                           demo organiser, likewise: with 100, she organised
//                           and signed up for a hundred times as many parties
//
// The seeded databases are kept between runs (bench/demo_databases.h):
// seeding takes minutes at 300,000 members.
//
// Run: build/growth_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <set>
#include <string>

#include "bench/demo_databases.h"
#include "bench/worked_example.h"
#include "db/db.h"
#include "framework/copies/rebuilds.h"
#include "framework/zurva.h"
#include "host/serve/pages.h"
#include "host/test_host.h"
#include "runtime/kept.h"
#include "site/pages.h"
#include "site/pages_showcase.h"
#include "site/seed.h"

namespace {

using namespace zurvafun;

const Variant kServer = "(local)", kUser = "sa", kPassword = "bench";

// The demo site's settings, as config/zurva-serve.json gives them in part
// (static links, the free-access switch off), and the showcase list of
// database `name`.
void settle(host::TestHost& h, const Variant& name) {
  std::string base;
  for (int i = 0; i < 26; ++i) base += (i ? "<><><><><>" : "") + std::string(i == 25 ? "0" : "x");
  h.application().set("zurva_base_info", Variant(VariantArray{Variant(base)}));
  h.application().set("zurva_info", Variant(VariantArray{Variant("w<><><><><>admin<><><><><>笨蛋")}));
  h.application().set("zurva_skinbase_info", Variant(VariantArray{Variant("s##/##css.css##760##1")}));
  db::Connection conn;
  conn.Open({kServer.str(), kUser.str(), kPassword.str(), name.str()});
  h.application().set("zurva_myshow", Variant(VariantArray{Variant(site::buildShowcaseList(conn))}));
}

constexpr const char* kMember = "username=demo2%40example.com&userid=2&grade=3&sex=576";

void BM_QuickSearch(benchmark::State& state) {
  const Variant name = bench::DemoDatabases::get().name(int(state.range(0)));
  const Variant maintype = 1;
  const bool everyWoman = state.range(1) == 1, lastPage = state.range(1) == 2;
  host::TestHost h;
  settle(h, name);
  for (auto _ : state) {
    h.nextRequest();
    h.request().Cookies.setFromHeader("kalimo", kMember);
    h.request().ServerVariables.add("SCRIPT_NAME", "/quicksearch.asp");
    for (const auto& [key, value] : {std::pair{"sex", "577"},
                                     {"agefrom", everyWoman ? "0" : "20"},
                                     {"ageto", everyWoman ? "150" : "30"},
                                     {"province1", "0"},
                                     {"city1", "0"},
                                     {"Page", lastPage ? "999999" : "2"}})
      h.request().QueryString.add(key, value);
    zurva z;
    benchmark::DoNotOptimize(z.mainseachshow(kServer, kUser, kPassword, name, maintype));
  }
}

void BM_CityPage(benchmark::State& state) {
  const Variant name = bench::DemoDatabases::get().name(int(state.range(0)));
  const bool member = state.range(1) == 1;
  serve::PageRegistry pages;
  site::registerPages(pages);
  const serve::Page& city = *pages.find("/city.asp");
  host::TestHost h;
  settle(h, name);
  std::size_t length = 0;
  const auto visit = [&] {
    h.nextRequest();
    if (member) h.request().Cookies.setFromHeader("kalimo", kMember);
    h.request().ServerVariables.add("SCRIPT_NAME", "/city.asp");
    h.request().QueryString.add("city", "0");
    h.request().QueryString.add("city1", "0");
    serve::PageContext p{h.request(), h.response(), h.session(), h.application(), h.server(),
                         kServer,     kUser,        kPassword,   name};
    city(p);
    length = h.response().body().size();
  };
  visit();  // what the server keeps between pages is made by the first
  for (auto _ : state) visit();
  if (length < 10000) state.SkipWithError("the city page is too short");
}

void BM_SearchResults(benchmark::State& state) {
  const Variant name = bench::DemoDatabases::get().name(int(state.range(0)));
  const std::string condition = bench::workedExample();
  Variant width = 120, height = 150, rtype = "";
  host::TestHost h;
  settle(h, name);
  h.session().set("iwhere", condition);
  for (auto _ : state) {
    h.nextRequest();
    h.request().Cookies.setFromHeader("kalimo", kMember);
    h.request().ServerVariables.add("SCRIPT_NAME", "/result.asp");
    zurva z;
    benchmark::DoNotOptimize(z.seach_result(kServer, kUser, kPassword, name, width, height, rtype));
  }
}

void BM_GalleryRebuild(benchmark::State& state) {
  const Variant name = bench::DemoDatabases::get().name(int(state.range(0)));
  host::TestHost h;
  settle(h, name);
  const Variant city = state.range(1) == 0 ? Variant("") : Variant(0);
  const Variant city1 = state.range(1) == 0 ? Variant("") : Variant(state.range(1) - 1);
  for (auto _ : state) {
    state.PauseTiming();
    rebuilds::settle();  // the pool the last call had made
    kept::clearAll();
    state.ResumeTiming();
    h.nextRequest();
    zurva z;
    benchmark::DoNotOptimize(z.mainshow(kServer, kUser, kPassword, name, city, city1, 120, 150));
  }
  rebuilds::settle();
}

void BM_GalleryPoolMade(benchmark::State& state) {
  const Variant name = bench::DemoDatabases::get().name(int(state.range(0)));
  host::TestHost h;
  settle(h, name);
  for (auto _ : state) {
    state.PauseTiming();
    kept::clearAll();
    state.ResumeTiming();
    h.nextRequest();
    zurva z;
    benchmark::DoNotOptimize(z.mainshow(kServer, kUser, kPassword, name, "", "", 120, 150));
    rebuilds::settle();
  }
}

void BM_GalleryAfterAChange(benchmark::State& state) {
  const int members = int(state.range(0));
  const Variant name = bench::DemoDatabases::get().name(members);
  host::TestHost h;
  settle(h, name);
  db::Connection conn;
  conn.Open({kServer.str(), kUser.str(), kPassword.str(), name.str()});
  {
    zurva z;
    z.mainshow(kServer, kUser, kPassword, name, "", "", 120, 150);
    rebuilds::settle();  // the pool there is
  }
  long member = 0;
  for (auto _ : state) {
    // Another member pays for a place on the home page each time.
    member = member % members + 1;
    conn.ExecuteAction("update zurva_user set maincity='#',citymoney=citymoney+1 where userid=" +
                       std::to_string(member));
    h.nextRequest();
    zurva z;
    benchmark::DoNotOptimize(z.mainshow(kServer, kUser, kPassword, name, "", "", 120, 150));
  }
}

void BM_ShowcaseList(benchmark::State& state) {
  const Variant name = bench::DemoDatabases::get().name(int(state.range(0)));
  db::Connection conn;
  conn.Open({kServer.str(), kUser.str(), kPassword.str(), name.str()});
  for (auto _ : state) benchmark::DoNotOptimize(site::buildShowcaseList(conn));
}

// The demo database of `members` members with `times` times its parties: a
// copy of it made on first use, its parties copied again and again, each
// copy an hour later than the last (those to come and those held keep their
// shares), and demo member 1's parties and sign-ups likewise.
Variant withParties(int members, int times) {
  const std::string demo = bench::DemoDatabases::get().name(members);
  if (times == 1) return demo;
  const std::string name = demo + "p" + std::to_string(times);
  static std::set<std::string> made;
  if (made.insert(name).second) {
    db::releasePooledConnections();
    std::filesystem::copy_file(db::databaseFile(demo), db::databaseFile(name),
                               std::filesystem::copy_options::overwrite_existing);
    db::Connection conn;
    conn.Open({kServer.str(), kUser.str(), kPassword.str(), name});
    const long parties = CLng(conn.Execute("select max(id) from party")(0));
    const long signups = CLng(conn.Execute("select max(id) from partycj")(0));
    conn.transaction([&] {
      for (int copy = 1; copy < times; ++copy) {
        conn.ExecuteAction(
            "insert into party (userid,bt,cs,address,partytime,bmtime,yqrs,hdfy,lxfs,gg,fa,jtzn,"
            "addtime,rz) select userid,bt,cs,address,DATEADD(hh," +
            std::to_string(copy) +
            ",partytime),bmtime,yqrs,hdfy,lxfs,gg,fa,jtzn,addtime,rz from party "
            "where id<=" +
            std::to_string(parties));
        // Her sign-ups, for the copies of the parties she signed up for.
        conn.ExecuteAction(
            "insert into partycj (partyid,userid,email,name,xl,zy,sex,nl,lx,gk,tb,addtime) select "
            "partyid+" +
            std::to_string(copy * parties) +
            ",userid,email,name,xl,zy,sex,nl,lx,gk,tb,addtime from partycj where userid=1 and "
            "id<=" +
            std::to_string(signups));
      }
    });
  }
  return name;
}

// Page `path` of the database with the parties of `state`, as the member
// of `cookie` ("" a guest) sees it.
void partyPage(benchmark::State& state, const char* path, const char* cookie) {
  const Variant name = withParties(int(state.range(0)), int(state.range(1)));
  serve::PageRegistry pages;
  site::registerPages(pages);
  const serve::Page& page = *pages.find(path);
  host::TestHost h;
  settle(h, name);
  std::size_t length = 0;
  for (auto _ : state) {
    h.nextRequest();
    if (*cookie) h.request().Cookies.setFromHeader("kalimo", cookie);
    h.request().ServerVariables.add("SCRIPT_NAME", path);
    serve::PageContext p{h.request(),     h.response(), h.session(),
                         h.application(), h.server(),   kServer,
                         kUser,           kPassword,    name};
    page(p);
    length = h.response().body().size();
  }
  if (length < 2000) state.SkipWithError("the page is too short");
}

void BM_PartyList(benchmark::State& state) { partyPage(state, "/party.asp", ""); }

void BM_MemberHome(benchmark::State& state) {
  partyPage(state, "/indexw.asp", "username=demo1%40example.com&userid=1&grade=3&sex=577");
}

constexpr long kSizes[] = {3000, 30000, 100000, 300000};

void sizes(benchmark::internal::Benchmark* b) {
  for (const long members : kSizes) b->Arg(members);
  b->Unit(benchmark::kMillisecond);
}

void sizesAndViewers(benchmark::internal::Benchmark* b) {
  for (const long members : kSizes) b->Args({members, 0})->Args({members, 1});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_QuickSearch)->Apply([](benchmark::internal::Benchmark* b) {
  for (const long members : kSizes) b->Args({members, 0})->Args({members, 1})->Args({members, 2});
  b->Unit(benchmark::kMillisecond);
});
BENCHMARK(BM_CityPage)->Apply(sizesAndViewers);
BENCHMARK(BM_SearchResults)->Apply(sizes);
// A pool is made between the runs, outside the time: a few runs are enough.
BENCHMARK(BM_GalleryRebuild)->Apply([](benchmark::internal::Benchmark* b) {
  for (const long members : kSizes) b->Args({members, 0})->Args({members, 1})->Args({members, 2});
  b->Unit(benchmark::kMillisecond)->Iterations(20);
});
BENCHMARK(BM_GalleryPoolMade)->Apply(sizes)->Iterations(10);
BENCHMARK(BM_GalleryAfterAChange)->Apply(sizes);
BENCHMARK(BM_ShowcaseList)->Apply(sizes);
const auto sizesAndParties = [](benchmark::internal::Benchmark* b) {
  for (const long members : kSizes) b->Args({members, 1})->Args({members, 100});
  b->Unit(benchmark::kMillisecond);
};
BENCHMARK(BM_PartyList)->Apply(sizesAndParties);
BENCHMARK(BM_MemberHome)->Apply(sizesAndParties);

}  // namespace

BENCHMARK_MAIN();
