// The demo site's pages, as zurva-serve runs them (see host/serve/pages.h).
// Each group of pages has its own file and registration function; the
// groups' pages list their entry links on the home page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/sql.h"
#include "host/serve/pages.h"

namespace zurvafun {
class zurva;
class Variant;
}

namespace zurvafun::db {
class Connection;
}

namespace zurvafun::site {

// Registers every page of the demo site.
void registerPages(serve::PageRegistry& pages);

// When a visitor who must wait `seconds` may do `action` ("再试") again: how
// long that is and the site clock's minute from which he may, as
// "请在12分钟后（20:27以后）再试。".
std::string retryText(int seconds, std::string_view action);

// The registrations accepted from one client address: at most
// `registrations` within `perSeconds` (0: no bound), counted in the site's
// database across its servers. Set once, before the server serves.
void setRegistrationBudget(int registrations, double perSeconds);

// "/health": 200 while the site's database answers, 503 otherwise (for a
// load balancer or a monitor).
void registerHealthPage(serve::PageRegistry& pages);

// The home page "/index.asp" (also "/" and "/index.html"): what the site
// offers, with the demo accounts.
void registerHomePage(serve::PageRegistry& pages);

// The member pages: "/login.asp" (the login form), "/chklogin.asp" (its
// handler), "/bbs/login.asp" (stand-in for the forum's login handler),
// "/indexw.asp" (the member home, the member's hub of his pages) and
// "/logout.asp".
void registerMemberPages(serve::PageRegistry& pages);

// Before every page (a site-wide step): a member cookie whose login has
// ended (a logout, a password change, a lock or a change of grade since it
// was written) leaves the request, and the browser drops it.
void dropEndedMemberCookie(serve::PageContext& p);
// Before every page (a site-wide step): once a minute at most, the rebuild
// thread makes every member whose card ran out an ordinary member.
void sweepRunOutCards(serve::PageContext& p);

// The profile pages: "/editinfo.asp" (the member's own profile form) and its
// save page "/regsubmit.asp", "/reg.asp" (the registration), and the
// administrator's login and member form under "/admin/".
void registerProfilePages(serve::PageRegistry& pages);

// Stand-ins for the site's own pages outside this demo that the component's
// output links to (the verification levels).
void registerStandInPages(serve::PageRegistry& pages);

// Winks ("/love1.asp"), favourites ("/myfiles/sc.asp", the member's 我的收藏
// "/myfiles/index.asp") and the administrator's message to a member from the
// site ("/admin/admin_msg.asp"), site/pages_winks.cpp.
void registerWinkPages(serve::PageRegistry& pages);
// The link to the member's 我的收藏, for his member home.
std::string favouritesLink(zurva& z);
// The latest messages the site sent member `me` (the administrator's), as
// the section of his messages page; those unread are read from then on.
// Empty when the site never wrote to him.
std::string siteMessages(db::Connection& conn, std::int32_t me);

// "/demo/messages_index.asp" and "/demo/messages.asp": every form of the
// component's message pages, one link each; the demo's alone.
void registerMessagePages(serve::PageRegistry& pages);

// Pages that exist only for the host's own end-to-end tests (under
// "/selftest/"): they echo what arrived and exercise cookies, sessions,
// redirects, the request end, a failing page and the component inside the
// host. Registered only when the configuration asks for them.
void registerSelfTestPages(serve::PageRegistry& pages);

// The member interaction pages: conversations ("/mymessages.asp",
// "/message.asp" and its frames, "/msgfal.asp"; "/sendmsg.asp", where the
// member cards' message link opens it), the vote page
// ("/vote.asp"), gifts ("/present.asp", "/sendpresent.asp", "/sendsave.asp",
// the stand-in SMS gateway "/smsgateway.asp") and parties ("/party.asp",
// "/partyinfo.asp", "/action.asp", "/partymanage.asp", "/partyedit.asp"...).
void registerInteractionPages(serve::PageRegistry& pages);

// The address of the demo's stand-in SMS gateway ("/smsgateway.asp") on the
// server that `serverUrl` names ("http://127.0.0.1:8080/", as the server
// prints it once bound), with the gateway's four placeholders; an address
// that listens everywhere ("0.0.0.0", "[::]") is reached on its loopback.
std::string demoSmsGateway(std::string_view serverUrl);

// The warning the server gives at its start when the site address of the
// settings (field 1 of zurva_base_info, the address SMS texts carry) names a
// port other than `servedPort`, the one the server serves on; none when it
// names that port or none at all (the scheme's, as behind a proxy).
std::optional<std::string> siteAddressWarning(std::string_view address, int servedPort);

// The friend pages: "/addfriends.asp" (the member cards' friend request) and
// "/friends.asp" (the member's friends and the requests he received).
void registerFriendPages(serve::PageRegistry& pages);
// One line about a member's friends for his member home: how many he has
// and how many requests wait for him (as friendsCounts reads them), with the
// link to his friends page.
std::string friendsSummary(zurva& z, const Variant& friends, const Variant& asked);
// The counts of friendsSummary as subqueries of one select: member `me`'s
// friends, then the requests waiting for him.
std::array<sql::Statement, 2> friendsCounts(std::int32_t me);

// The poll box of the home and city pages.
void writePollBox(zurva& z, serve::PageContext& p);

// The member search: "/search.asp" (the advanced search form beside the
// frame of its results), "/zurvarasult.asp" (its handler), "/result.asp"
// (the results and the single search), the home page's quick search, and
// stand-ins for the site's pages the result rows link to.
void registerSearchPages(serve::PageRegistry& pages);
// The quick search box of the home and city pages (it posts to
// "/quicksearch.asp"); the page carries the city table and kGalleryScripts.
void writeQuickSearchBox(zurva& z, serve::PageContext& p);

// Member profiles and albums: "/userinfo.asp" and "/por.asp" (the profile),
// "/xc.asp" (the album and its photos), "/newmembers.asp" (member cards),
// the photo manager's pages (site/member_pages.h) and stand-ins for the
// site's pages they link to.
void registerAlbumPages(serve::PageRegistry& pages);

// The showcase pages: "/city.asp" (the province and city galleries),
// "/myshow.asp" (the member's showcase status), "/Apply.asp" (the purchase
// form), "/save.asp" (its handler), "/History.asp" (the e-money ledger), and
// stand-ins for the site's pages that the cards link to.
void registerShowcasePages(serve::PageRegistry& pages);

// The showcase widget of the home and city pages: a large card and a row of
// compact cards of the members whose showcase days are running.
void writeShowcaseWidget(zurva& z, serve::PageContext& p);
// The member gallery: the home page's for an empty `city`, else that of
// province `city` (an index of the region menu) and its entry `city1`.
void writeGallery(zurva& z, serve::PageContext& p, const Variant& city, const Variant& city1);

// The place of a list of members: a province, and a city of it or "" for the
// whole province.
struct Residence {
  std::string province;
  std::string city;
};
// The six newest members as member cards: of the whole site, or of the
// members who live in `where`.
void writeNewestMembers(zurva& z, serve::PageContext& p, const std::optional<Residence>& where);

// What the home and city pages show first: the quick search and the
// showcase widget beside the poll box.
void writeShowcaseAndSearch(zurva& z, serve::PageContext& p);
// The script files of the pages that show member cards, galleries and the
// quick search: the search form's functions, the pop-up window and the
// picture fitting (DrawImage).
inline const std::vector<std::string_view> kGalleryScripts = {"/inc/search.js", "/inc/control2.js", "/members.js"};

}  // namespace zurvafun::site
