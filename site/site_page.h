// What every page of the demo site shares: its frame (the head, the header
// with the site's name and the navigation, the member bar, the footer), links
// in the site's link mode, the database, and the small pages that stand in
// for the site's pages outside this demo.
//
//   void somePage(serve::PageContext& p) {
//     zurva z;
//     SitePage page(z, p, {.title = "会员相册", .cityTable = CityTable::File});
//     p.Response.Write(z.someMethod(...));   // the component's output, unchanged
//     page.end();
//   }
//
// A method that ends the request (a message of the component) ends the page
// there: nothing after it reaches the visitor, the frame's bottom included.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/db.h"
#include "framework/html.h"
#include "host/serve/pages.h"

namespace zurvafun {
class zurva;
}

namespace zurvafun::site {

// The frames a page can have.
enum class Frame {
  // The whole frame: header, navigation, member bar, the page's title, footer.
  Page,
  // A small window the site opens (a pop-up): the site's name and the title,
  // and a link that closes the window.
  Window,
  // A page shown inside a frame or an iframe of another page: the head and
  // the body, nothing around the content.
  Inner,
};

// Where a page gets the city table script (allcitymenu) that its province
// and city selects call: none, written into the page, or the site's copy of
// it, the static file kCityTableFile, which browsers keep between pages.
enum class CityTable { None, Inline, File };
inline constexpr std::string_view kCityTableFile = "/js/citytable.js";

struct PageLayout {
  std::string_view title;
  Frame frame = Frame::Page;
  CityTable cityTable = CityTable::None;
  // Style sheets and script files beyond the site's style sheet.
  std::vector<std::string_view> styles = {};
  std::vector<std::string_view> scripts = {};
  // Script text of the head (fixed text of the site).
  std::string_view script = {};
};

// A page of the site: the constructor writes the top of the page up to its
// content, end() the rest.
class SitePage {
 public:
  SitePage(zurva& z, serve::PageContext& p, const PageLayout& layout);
  SitePage(const SitePage&) = delete;
  SitePage& operator=(const SitePage&) = delete;

  // A paragraph of (escaped) text, of class `css` when given.
  void note(std::string_view text, std::string_view css = "");
  // A paragraph of links or buttons the site wrote (siteAnchor, postButton,
  // …), a wide blank between two of them.
  void links(std::initializer_list<std::string> items);
  // The bottom of the page.
  void end();

 private:
  zurva& z_;
  serve::PageContext& p_;
  Frame frame_;
};

// Whether the site is the demo (the default) or a site without it
// ("database.demo_members" 0): set once, before the server serves. A site
// without the demo shows none of the demo's texts (its accounts, the list of
// the site's pages, the developers' pages, the stand-in SMS gateway, the word
// "演示站" in the header).
void setDemoSite(bool demo);
bool demoSite();

// The site's name: field 0 of the site settings, or the demo's name when the
// settings do not have it.
std::string siteName(const serve::PageContext& p);
// Field `index` of the site settings, or std::nullopt when the settings do
// not have it.
std::optional<std::string> siteSetting(const serve::PageContext& p, long index);

// The badge of a member grade with the grade's name: the component's badge
// picture (dj) with the name as its alt and title, or the name as text.
std::string gradeBadge(zurva& z, const Variant& grade);

// A site path in the site's link mode, as it stands (the component's
// unescapedSiteLink): for a fragment's slot, which escapes it.
std::string siteLink(zurva& z, std::string_view path);
// <a href="link" attributes>text</a>. `text` fills a fragment's slot: plain
// text is escaped, html::Html written as it stands; `attributes` is fixed
// text of the site, written as it stands.
std::string siteAnchor(zurva& z, std::string_view path, const html::Value& text,
                       std::string_view attributes = "");

// Text that `make` makes from the site settings alone (links in the site's
// link mode and fixed text of the site, the same for every visitor), kept by
// the process under `key` for as long as the settings stand.
std::string settingsText(const serve::PageContext& p, const std::string& key,
                         const std::function<std::string()>& make);

// The component's error box (zurva_error) titled `title` that says `reason`,
// plain text, escaped.
std::string errorBox(zurva& z, std::string_view title, std::string_view reason);

// The four connection parameters of the site's database.
db::ConnectionParams databaseParams(const serve::PageContext& p);
// The site's database, or std::nullopt when it cannot be opened: for a step
// that answers that in its own way.
std::optional<db::Connection> openDatabaseOrNothing(const serve::PageContext& p);
// The component's message for a database that cannot be opened.
inline constexpr std::string_view kDatabaseUnavailable = "SQL数据库连接出错，请检查连接字串。";
// The site's database; when it cannot be opened, the page ends with the
// component's message (zurva::open), and the host answers 503.
db::Connection openDatabase(const serve::PageContext& p);

// The selects a page runs for its logged-in member, by her number: the
// member check before every page asks for them in its own round trip (on a
// database server; the page's Executes then read the rows kept). Registered
// with the pages, before the server serves; keyed by the page's path.
using MemberSelects = std::vector<std::string> (*)(std::int32_t member);
void registerMemberSelects(std::string_view path, MemberSelects selects);
// Those of the page `p` runs, for `member` (none for a page without them).
std::vector<std::string> memberSelectsOf(const serve::PageContext& p, std::int32_t member);

// The logged-in member's number (a signed member cookie with a user name and
// a member number above 0), or std::nullopt for a visitor.
std::optional<std::int32_t> loggedInMember(const serve::PageContext& p);
// An administrator is logged in (the signed administrator cookie).
bool isAdministrator(const serve::PageContext& p);
// Refuses a visitor who is no administrator as the administrator's pages do:
// the message 非法操作, which leads to the administrator's login, ends the
// request.
void requireAdministrator(zurva& z, serve::PageContext& p);

// Ends the request with the component's message (zurva::Msg: `message`,
// then `url`, as an alert or a message box by `kind`) and never returns: the
// caller goes no further, so a guard may be followed by what it guards.
// Should Msg ever come back (it logs and swallows an error it meets), the
// response ends here and the request-end error is raised all the same.
[[noreturn]] void endWith(zurva& z, serve::PageContext& p, const Variant& message,
                          const Variant& url, const Variant& kind);

// The list page the request asks for (its value "page"), checked by the
// numeric guard `pages` before the page writes anything: text that is no
// number ends the request with the guard's "请求错误！". Empty and "" pass
// (page 1); numbers::clampedPage keeps what passes within the list's pages.
Variant guardedPage(zurva& z, const serve::PageContext& p);

// Makes the browser drop cookie `name` (emptied, expired, site-wide).
void expireCookie(serve::PageContext& p, const char* name);
// Logs the member out: ends every login he has (his cookies on every browser
// and his remembered login, see accounts/member_logins.h) and drops his
// cookie here. A visitor without a member login only loses the cookie.
void endMemberLogin(serve::PageContext& p);

// A page standing in for a page of the site outside this demo: the title, a
// short note (fixed HTML of the site) and the way back.
serve::Page standIn(std::string title, std::string note, Frame frame = Frame::Window);

// A page that says only `text`, written as SitePage::note writes it.
void notePage(zurva& z, serve::PageContext& p, const PageLayout& layout, std::string_view text);

// The page that asks a visitor to log in first, after a line that says what
// the page `title` is for (`purpose`, fixed text of the site) when given.
void askToLogIn(zurva& z, serve::PageContext& p, std::string_view title,
                std::string_view purpose = {});

// What a page for logged-in members shows a visitor who is not logged in:
// askToLogIn's page, with its title and purpose line.
struct LogInFirst {
  std::string_view title;
  std::string_view purpose = {};
};

// A page for logged-in members: creates the component, asks a visitor who
// is not logged in to log in (`ask`), and runs `body` for the member. The
// body takes what it uses:
//
//   (zurva& z, std::int32_t me)
//   (zurva& z, std::int32_t me, db::Connection& conn)
//       the site's database, opened before the body (openDatabase: one that
//       cannot be opened ends the page with its message);
//   (zurva& z, std::int32_t me, db::Connection& conn, bool posted)
//       for a page that acts on a POST: first of all, before the visitor is
//       asked to log in, the request passes postedToAct (a POST from
//       elsewhere ends with its refusal); `posted` says it was a POST.
//
//   void memberHome(serve::PageContext& p) {
//     memberPage(p, {.title = "会员中心"}, [&](zurva& z, std::int32_t me, db::Connection& conn) {
//       SitePage page(z, p, {.title = "会员中心"});
//       …
//     });
//   }
template <class Body>
void memberPage(serve::PageContext& p, const LogInFirst& ask, Body&& body);

// How memberPage runs a body: what it needs before it, and the body itself.
namespace member_page {
enum class Needs { Member, Database, PostAndDatabase };
using Run = std::function<void(zurva&, std::int32_t, db::Connection*, bool)>;
void run(serve::PageContext& p, const LogInFirst& ask, Needs needs, const Run& body);
}  // namespace member_page

template <class Body>
void memberPage(serve::PageContext& p, const LogInFirst& ask, Body&& body) {
  using member_page::Needs;
  if constexpr (std::is_invocable_v<Body&, zurva&, std::int32_t, db::Connection&, bool>) {
    member_page::run(p, ask, Needs::PostAndDatabase,
                     [&](zurva& z, std::int32_t me, db::Connection* conn, bool posted) {
                       body(z, me, *conn, posted);
                     });
  } else if constexpr (std::is_invocable_v<Body&, zurva&, std::int32_t, db::Connection&>) {
    member_page::run(
        p, ask, Needs::Database,
        [&](zurva& z, std::int32_t me, db::Connection* conn, bool) { body(z, me, *conn); });
  } else {
    static_assert(std::is_invocable_v<Body&, zurva&, std::int32_t>,
                  "a members' page body takes (z, me), (z, me, conn) or (z, me, conn, posted)");
    member_page::run(p, ask, Needs::Member,
                     [&](zurva& z, std::int32_t me, db::Connection*, bool) { body(z, me); });
  }
}

}  // namespace zurvafun::site
