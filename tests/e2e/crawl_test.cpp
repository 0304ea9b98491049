// The demo site as a visitor finds it, and a site without the demo from its
// first registration on: from the home page, as a guest, as a logged-in
// member and as an administrator, the crawl follows every
// same-site link, form target (posting the form's own values), frame source
// and script address the pages hold, and fetches every picture, script and
// style sheet they load. Every answer is 200 (a page, or a message of the
// component), a redirect on the site, or the administrator login's refusal
// (403, the login page again), never 404 or 500, and every page, script and
// style sheet is GB2312 text. The server runs the default
// configuration's site settings, in the static link mode, on a seeded demo
// database, or on an empty one (no members, parties or poll) where the guest
// crawls first and the member is the site's first, who has just registered.
//
// The crawl keeps the cookies it logged in with (a logout's expired cookie
// does not end its login) and the session the server gave it. Links that
// act on what the crawl stands on (logouts, deletes, a withdrawal) are
// followed after every other link, and their answers are not crawled
// further. Links of one shape (two members' profiles, two pages of a list)
// are followed at most kPerShape times, and at most kPages pages per role.
// A second crawl sends every number of the queries and forms it finds (and
// every field a visitor fills in) again with hostile values (text that is no
// number, a quote, a NUL, numbers no conversion holds), each answered as any
// page must be.
// ZURVA_CRAWL_LOG=1 in the environment prints every page the crawl reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/gbk.h"
#include "tests/e2e/crawler.h"
#include "tests/e2e/server_fixture.h"

namespace zurvafun {
namespace {

using e2e::crawl::Request;

constexpr std::size_t kPages = 400;
constexpr int kPerShape = 3;

// What a visitor may send where a page writes a number.
const std::pair<const char*, std::string> kHostileNumbers[] = {
    {"letters", "abc"},
    {"a quote", "1'"},
    {"a NUL", std::string(1, '\0')},
    {"no number", "NaN"},
    {"beyond the double range", "1e309"},
    {"400 digits", std::string(400, '9')},
    {"beyond 32 bits", "2147483648"},
    {"below every id", "-1"},
    {"a fraction", "1.5"},
    {"empty", ""},
};

struct Visit {
  Request request;
  std::string from;       // the page that holds the link
  bool replaced = false;  // a number of the link replaced by a hostile value
};

// What one role's crawl found wrong, one line each.
struct Crawl {
  std::string role;
  std::string cookies = {};  // "name=value; ..." as the browser sends them
  std::vector<std::string> faults = {};
  std::set<std::string> seen = {};
  std::map<std::string, int> shapes = {};
  std::deque<Visit> queue = {};
  std::vector<Visit> last = {};  // links that act, followed at the end
  std::size_t pages = 0, resources = 0, messages = 0;
  // Whether each number a page sends is sent again with hostile values
  // (kHostileNumbers), once per link shape and name; the shapes and names
  // so sent, and the requests.
  bool hostile = false;
  std::set<std::string> replaced = {};
  std::size_t replacedRequests = 0;

  void fault(const Visit& v, const std::string& what) {
    faults.push_back(role + ": " + v.request.method + " " + v.request.target +
                     (v.request.body.empty() ? "" : " [" + v.request.body.substr(0, 80) + "]") +
                     " (from " + v.from + "): " + what);
  }
};

template <class Suite>
class SiteCrawl : public e2e::ServerSuite<Suite> {
 protected:
  using Base = e2e::ServerSuite<Suite>;
  using Base::cookiePair;
  using Base::postLogin;
  using Base::rawGet;
  using Base::rawPost;
  using Base::server_;
  using typename Base::RawResponse;

  static std::string origin() { return "http://127.0.0.1:" + std::to_string(server_->port()); }

  // Takes `link` found on page `from` into the crawl, once per request.
  static void enqueue(Crawl& c, const std::string& from, const std::string& link, Request request) {
    const std::optional<std::string> target = e2e::crawl::resolve(from, link, origin());
    if (!target) return;
    request.target = e2e::crawl::requestTarget(*target);
    const std::string key = request.method + " " + request.target + " " + request.body;
    if (!c.seen.insert(key).second) return;
    if (++c.shapes[e2e::crawl::shapeOf(request)] > kPerShape) return;
    Visit visit{std::move(request), from};
    if (e2e::crawl::acts(visit.request)) c.last.push_back(std::move(visit));
    else c.queue.push_back(std::move(visit));
  }

  // A page of the component's messages: an alert, a message box, the small
  // message page or the error table.
  static bool isMessage(const std::string& body) {
    for (const char* mark : {"<script Language=javaScript>alert(", "<SCRIPT LANGUAGE=javascript>alert(",
                             "<img src=\"/images/erro/cc.jpg\"", "产生错误的可能原因"})
      if (body.find(gbk::fromUtf8(mark)) != std::string::npos) return true;
    return false;
  }

  // Fetches one request, checks the answer and takes in what it leads to.
  static void fetch(Crawl& c, const Visit& v, bool follow) {
    std::string headers = c.cookies.empty() ? "" : "Cookie: " + c.cookies + "\r\n";
    headers += "Referer: " + origin() + v.from + "\r\n";
    const RawResponse r = v.request.method == "POST" ? rawPost(v.request.target, v.request.body, headers)
                                                     : rawGet(v.request.target, headers);
    v.request.resource ? ++c.resources : v.replaced ? ++c.replacedRequests : ++c.pages;
    // The session the server gives is kept, as a browser keeps it.
    for (const auto& [name, value] : r.headers)
      if (name == "Set-Cookie" && value.rfind("ZURVASESSIONID=", 0) == 0 && c.cookies.find("ZURVASESSIONID=") == std::string::npos)
        c.cookies += (c.cookies.empty() ? "" : "; ") + cookiePair(value);

    if (r.status == 301 || r.status == 302 || r.status == 303) {
      const std::string location = r.header("Location");
      if (!e2e::crawl::resolve(v.request.target, location, origin())) c.fault(v, "redirect off the site: " + location);
      else if (follow) enqueue(c, v.request.target, location, Request{});
      return;
    }
    const bool refusedLogin = r.status == 403 && v.request.method == "POST" &&
                              e2e::crawl::lower(v.request.target).rfind("/admin/login.", 0) == 0;
    if (r.status != 200 && !refusedLogin) {
      c.fault(v, "status " + std::to_string(r.status) + " " + gbk::toUtf8(r.body.substr(0, 200)));
      return;
    }
    const std::string type = r.header("Content-Type");
    const bool text = type.find("text/") == 0 || type.find("javascript") != std::string::npos;
    if (text) {
      if (const auto at = e2e::crawl::firstNonGb2312(r.body))
        c.fault(v, "not GB2312 at byte " + std::to_string(*at) + ": " + gbk::toUtf8(r.body.substr(*at > 40 ? *at - 40 : 0, 80)));
    }
    if (type.find("text/html") != 0) return;
    if (isMessage(r.body)) ++c.messages;
    if (std::getenv("ZURVA_CRAWL_LOG")) std::cout << c.role << " " << v.request.method << " " << v.request.target << "\n";
    if (!follow || v.request.resource) return;
    for (e2e::crawl::Found& found : e2e::crawl::linksOf(r.body)) enqueue(c, v.request.target, found.link, found.request);
  }

  // Sends each number of the request `v` (read back in the dynamic link
  // form, with a list page number) again with every hostile value, unless
  // its link shape had that number replaced already. The answers are
  // checked as any answer.
  static void sendHostileNumbers(Crawl& c, const Visit& v) {
    if (!c.hostile || v.request.resource) return;
    const Request dynamic = e2e::crawl::withPageNumber(e2e::crawl::dynamicForm(v.request));
    const std::vector<e2e::crawl::Replaced> numbers =
        e2e::crawl::withEachNumberReplaced(dynamic, "");
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const std::string key =
          e2e::crawl::shapeOf(dynamic) + " " + e2e::crawl::lower(numbers[i].name);
      if (!c.replaced.insert(key).second) continue;
      for (const auto& [what, value] : kHostileNumbers)
        fetch(c, {e2e::crawl::withEachNumberReplaced(dynamic, value)[i].request, v.from, true},
              false);
    }
  }

  // Follows the links from the home page, except those that act.
  static void explore(Crawl& c) {
    enqueue(c, "/", "/", Request{});
    while (!c.queue.empty() && c.pages < kPages) {
      const Visit v = std::move(c.queue.front());
      c.queue.pop_front();
      fetch(c, v, true);
      sendHostileNumbers(c, v);
    }
  }

  // Crawls as each role (one whose crawl was explored already is not
  // crawled again), the links that act last, once every role has seen what
  // they change.
  static void crawlRoles(std::vector<Crawl>& crawls) {
    for (Crawl& c : crawls)
      if (c.pages == 0) explore(c);
    for (Crawl& c : crawls) {
      for (const Visit& v : c.last) {
        sendHostileNumbers(c, v);
        fetch(c, v, false);
      }
    }
  }

  static std::string report(const Crawl& c) {
    std::ostringstream out;
    out << c.role << ": " << c.pages << " pages (" << c.messages << " messages of the component), "
        << c.resources << " resources, " << c.last.size() << " acting links last, "
        << c.queue.size() << " left unvisited, " << c.replacedRequests
        << " requests with a number replaced\n";
    for (const std::string& f : c.faults) out << "  " << f << "\n";
    return out.str();
  }

  static std::string memberCookie(const std::string& account, const std::string& password) {
    return cookiePair(
        postLogin("username=" + gbk::urlEncode(account) + "&password=" + password + "&log_type=1")
            .setCookie("kalimo"));
  }
  static std::string administratorCookie(const std::string& password) {
    return cookiePair(rawPost("/admin/login.asp", "admin_name=admin&admin_password=" + password)
                          .setCookie("zurva_admin"));
  }
};

class CrawlE2E : public SiteCrawl<CrawlE2E> {
 public:
  // The logins and the registration unlimited: the hostile values reach them
  // many times a minute.
  static std::string settings() {
    return e2e::shippedSettings(60) +
           R"(, "rate_limit": {"paths": []}, "registration_limit": {"paths": []})";
  }
  static constexpr const char* kReadyPath = "/login.asp";

 protected:
  // Crawls the demo as a guest, a member and an administrator.
  static std::vector<Crawl> crawlEveryRole(bool hostile) {
    const std::string member = memberCookie("demo1@example.com", "demo123");
    const std::string admin = administratorCookie("demo-admin");
    EXPECT_FALSE(member.empty());
    EXPECT_FALSE(admin.empty());
    std::vector<Crawl> crawls = {{.role = "guest", .hostile = hostile},
                                 {.role = "member", .cookies = member, .hostile = hostile},
                                 {.role = "administrator", .cookies = admin, .hostile = hostile}};
    crawlRoles(crawls);
    return crawls;
  }
};

TEST_F(CrawlE2E, EveryLinkOfTheSiteAnswers) {
  for (const Crawl& c : crawlEveryRole(false)) {
    EXPECT_TRUE(c.faults.empty()) << report(c);
    // The crawl reached the site's pages, not just the home page.
    EXPECT_GT(c.pages, 80u) << report(c);
  }
}

// A page answers a number that is none, or that no conversion holds, with
// its own message or the component's "请求错误！", never with an error of
// the server: every number of every query and form the crawl sends is sent
// again with each hostile value.
TEST_F(CrawlE2E, EveryNumberAVisitorSendsIsReadSafely) {
  for (const Crawl& c : crawlEveryRole(true)) {
    EXPECT_TRUE(c.faults.empty()) << report(c);
    EXPECT_GT(c.replaced.size(), 20u) << report(c);
  }
}

class EmptySiteCrawlE2E : public SiteCrawl<EmptySiteCrawlE2E> {
 public:
  static std::string settings() { return e2e::emptySiteSettings(); }
  static constexpr const char* kReadyPath = "/login.asp";
};

TEST_F(EmptySiteCrawlE2E, EveryLinkOfASiteWithoutTheDemoAnswers) {
  ASSERT_EQ(query("select count(*) from zurva_user"), "0");
  // A guest finds the site as it opens: nobody has registered yet.
  std::vector<Crawl> crawls = {{.role = "guest"}};
  explore(crawls[0]);
  // The first member registers and logs in.
  const RawResponse registered = rawPost(
      "/reg.asp", gbkForm(e2e::registrationForm("first@example.com", "第一位", "first123", "577")));
  const std::string member = cookiePair(registered.setCookie("kalimo"));
  ASSERT_FALSE(member.empty()) << utf8(registered);
  ASSERT_EQ(query("select count(*) from zurva_user"), "1");
  const std::string admin = administratorCookie(e2e::kOwnersPassword);
  ASSERT_FALSE(admin.empty());
  crawls.push_back({.role = "member", .cookies = member});
  crawls.push_back({.role = "administrator", .cookies = admin});
  crawlRoles(crawls);
  for (const Crawl& c : crawls) {
    EXPECT_TRUE(c.faults.empty()) << report(c);
    // Few pages without members to show, but more than the home page.
    EXPECT_GT(c.pages, 20u) << report(c);
  }
}

}  // namespace
}  // namespace zurvafun
