// What ends a member's logins before his cookies grow old. The signed member
// cookie "kalimo" cannot be forged, but a copy of it stays good until it is
// too old; so the member row keeps the truth about it:
//   - cookiever: a number the login copies into the member cookie as its
//     sub-key "ver". A logout, a password change, a lock and a change of
//     grade raise it, and a page that reads the member row refuses a cookie
//     whose number is not the row's: every cookie written before then, on
//     every browser and by every server that shares the database, ends at
//     once. The cookie's grade must be the row's too, so that a grade
//     changed in the database by other means than the site's pages ends the
//     cookies that carry the old one as well.
//   - remembertoken: the SHA-256 (hex) of the member's remember-me token, the
//     random text that the remember-me cookie "rupeni" holds instead of his
//     password; Null when he has none. The same events drop it, except the
//     member's own upgrade, which keeps him logged in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zurvafun {
class Variant;
class Viewer;
}
namespace zurvafun::db {
class Connection;
}

namespace zurvafun::logins {

// The member cookie's sub-key that carries the row's cookiever.
inline constexpr const char* kCookieNumber = "ver";

// A fresh remember-me token: 128 random bits of the operating system, as 32
// lower-case hex digits.
std::string newRememberToken();
// The stored form of a token: the SHA-256 of its text, 64 lower-case hex digits.
std::string tokenDigest(std::string_view token);
// A token as newRememberToken writes it (a cookie holding anything else
// proves nothing).
bool wellFormedToken(std::string_view token);

// Ends every login of member `userid`: raises his cookiever and drops his
// remember-me token, in one statement.
void endLogins(db::Connection& conn, std::int32_t userid);

// What the site changes of a member that his cookie carries or that decides
// whether he may log in: his grade, his lock (ifdel: 1 locked, 0 not).
struct StandingChange {
  std::optional<int> grade = std::nullopt;
  std::optional<int> lock = std::nullopt;
  // With a member's own upgrade: the end of the card he bought, as a date
  // text ("": a card without an end). The administrator's grade has none:
  // his change of grade always clears it.
  std::string cardEnd = {};
};

// Who makes the change.
enum class ChangedBy {
  // The administrator: the grade or lock is set as given (a grade without
  // an end, also where it is the grade the member bought), and every login
  // of the member ends, his remember-me token with it.
  Administrator,
  // The member himself, upgrading: only a grade above the one he has. His
  // remember-me token stays; the caller gives his own browser a member
  // cookie with the returned number, and every other copy ends.
  Member,
};

// Every change of a member's grade or lock that the site makes goes through
// here: the change and the raise of his cookiever in one transaction, when
// the row is not already as asked. The row's new cookiever when it changed;
// std::nullopt when it did not (no such member, nothing to change, or for a
// member's own change a grade as high as the one asked or higher).
std::optional<std::int64_t> changeStanding(db::Connection& conn, std::int32_t userid,
                                           const StandingChange& change, ChangedBy by);

// Whether a card that runs out at `cardend` (a member row's cardend) has
// run out by now; never for Null.
bool cardRanOut(const Variant& cardend);
// Makes member `userid`, whose card has run out, an ordinary member: grade
// 1, no end, cookiever raised, in one statement that changes the row only
// while its end has passed. Whether it changed the row.
bool endRunOutCard(db::Connection& conn, std::int32_t userid);
// endRunOutCard for every member whose card has run out; the number of
// members changed. Writes nothing while there is none.
long endRunOutCards(db::Connection& conn);

// Whether the viewer's member cookie still counts: his member row exists, is
// not locked (ifdel 1), holds the number the cookie carries and the grade it
// carries (a Null grade: an empty one), and his card has not run out (when
// it has, this makes him an ordinary member: endRunOutCard). A viewer
// without a member login (an empty username) is not asked about; this is
// for member cookies only.
bool memberCookieCurrent(db::Connection& conn, const Viewer& viewer);
// The select memberCookieCurrent runs for member `userid`.
std::string cookieCheckSelect(std::int32_t userid);

}  // namespace zurvafun::logins
