/*
 * Remember-me tokens are drawn from OpenSSL random bytes and stored only as their SHA-256 hex,
 * while the row's cookiever is what a member cookie's "ver" is checked against. Ending logins,
 * changing a member's grade or lock, and ending a run-out card all add one to cookiever, so every
 * cookie written before then stops being current. memberCookieCurrent ties these together: it
 * reads the row, ends a card that ran out, then compares deletion, version and grade with the
 * cookie.
 */
#include "accounts/member_logins.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>
#include <stdexcept>

#include "db/db.h"
#include "framework/sql.h"
#include "framework/viewer.h"
#include "runtime/dates.h"

namespace zurvafun::logins {

namespace {

// Sixteen bytes give a 32-digit hex token, the exact length wellFormedToken demands.
constexpr std::size_t kTokenBytes = 16;

// Two lower-case digits per byte, high nibble first: 0xA5 becomes "a5".
std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += "0123456789abcdef"[bytes[i] >> 4];
    out += "0123456789abcdef"[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string newRememberToken() {
  unsigned char bytes[kTokenBytes];
  // RAND_bytes returns 1 only on success; any other result throws, so no token is built from
  // unfilled bytes.
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no random bytes for a remember-me token");
  return hex(bytes, sizeof bytes);
}

std::string tokenDigest(std::string_view token) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest sets length to 32 for SHA-256, so the stored digest is 64 hex digits.
  if (EVP_Digest(token.data(), token.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return hex(digest, length);
}

// Only lower-case hex is accepted, as hex writes it; "A1..." fails.
bool wellFormedToken(std::string_view token) {
  if (token.size() != kTokenBytes * 2) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void endLogins(db::Connection& conn, std::int32_t userid) {
  // A Null cookiever counts as 0, so the first bump makes it 1.
  conn.ExecuteAction(sql::statement(
      "update zurva_user set cookiever=isnull(cookiever,0)+1, remembertoken=null where userid={}",
      userid));
}

std::optional<std::int64_t> changeStanding(db::Connection& conn, std::int32_t userid,
                                           const StandingChange& change, ChangedBy by) {
  // With neither grade nor lock asked, no statement runs and the result is empty.
  if (!change.grade && !change.lock) return std::nullopt;
  const bool administrator = by == ChangedBy::Administrator;
  sql::Statement assignments = sql::verbatim("cookiever=isnull(cookiever,0)+1");
  if (administrator) assignments += sql::verbatim(",remembertoken=null");
  // The row is changed only when it is not already as asked.
  sql::Statement differs;
  if (change.grade) {
    assignments += sql::statement(",grade={}", *change.grade);
    assignments += change.cardEnd.empty()
                       ? sql::verbatim(",cardend=null")
                       : sql::statement(",cardend='{}'", sql::text(change.cardEnd));
    // An administrator's change applies whenever grade or card end differs; any other only raises
    // the grade. A Null grade counts as 1, so grade 3 asked as 2 by a non-administrator leaves the
    // row and returns empty.
    differs += administrator
                   ? sql::statement("(isnull(grade,1)<>{} or cardend is not null)", *change.grade)
                   : sql::statement("isnull(grade,1)<{}", *change.grade);
  }
  if (change.lock) {
    assignments += sql::statement(",ifdel={}", *change.lock);
    // Either difference alone is enough; the whole condition is parenthesised in the update.
    if (change.grade) differs += sql::verbatim(" or ");
    differs += sql::statement("isnull(ifdel,0)<>{}", *change.lock);
  }
  std::optional<std::int64_t> version;
  conn.transaction([&] {
    // Zero rows changed means the row was already as asked. The version is read in the same
    // transaction, so it is the one this update wrote.
    if (conn.ExecuteAction(sql::statement("update zurva_user set {} where userid={} and ({})",
                                          assignments, userid, differs)) == 0)
      return;
    db::Recordset row = conn.Execute(
        sql::statement("select isnull(cookiever,0) from zurva_user where userid={}", userid));
    version = static_cast<std::int64_t>(toNumber(row(0)));
  });
  return version;
}

namespace {

// Now, as the database's dates are written.
sql::Quoted nowText() { return sql::text(dateTimeText(dateSerialOf(Now()))); }

}  // namespace

bool cardRanOut(const Variant& cardend) {
  if (cardend.isNull() || cardend.isEmpty() || cardend.str().empty()) return false;
  try {
    // A card ends at or before now; a cardend that is not a date never ends.
    return dateSerialOf(cardend) <= dateSerialOf(Now());
  } catch (const VbError&) {
    return false;  // not a date: no end
  }
}

// Both statements make a member whose card ran out an ordinary member.
bool endRunOutCard(db::Connection& conn, std::int32_t userid) {
  // The where repeats the date test, so a card renewed since it was read is left alone; the result
  // tells whether a row changed.
  return conn.ExecuteAction(sql::statement(
             "update zurva_user set grade=1,cardend=null,cookiever=isnull(cookiever,0)+1 where "
             "userid={} and cardend<='{}'",
             userid, nowText())) > 0;
}

long endRunOutCards(db::Connection& conn) {
  const sql::Quoted now = nowText();
  // A select first: the sweep commits nothing (which would tell the
  // process's copies that something changed) while no card has run out.
  if (conn.Execute(sql::statement("select top 1 userid from zurva_user where cardend<='{}'", now))
          .eof())
    return 0;
  // Returns how many members were made ordinary.
  return conn.ExecuteAction(sql::statement(
      "update zurva_user set grade=1,cardend=null,cookiever=isnull(cookiever,0)+1 where "
      "cardend<='{}'",
      now));
}

std::string cookieCheckSelect(std::int32_t userid) {
  return sql::statement(
             "select isnull(cookiever,0), isnull(ifdel,0), grade, cardend from zurva_user where "
             "userid={}",
             userid)
      .str();
}

namespace {

// The grade a member cookie carries is the row's: the login writes a Null
// grade as "".
bool sameGrade(const Variant& stored, const Variant& carried) {
  // A Null grade matches only an empty cookie grade; otherwise "3" matches 3 numerically.
  if (IsNull(stored)) return carried.str().empty();
  return !carried.str().empty() && IsNumeric(carried) && toNumber(carried) == toNumber(stored);
}

}  // namespace

bool memberCookieCurrent(db::Connection& conn, const Viewer& viewer) {
  const std::optional<std::int32_t> userid = viewer.memberNumber();
  const Variant carried = viewer.member(kCookieNumber);
  if (!userid || carried.isEmpty() || !IsNumeric(carried)) return false;
  db::Recordset row = conn.Execute(cookieCheckSelect(*userid));
  if (row.eof()) return false;
  // A card that ran out is ended here and the cookie refused, as its grade is no longer the
  // member's.
  if (cardRanOut(row(3))) {
    endRunOutCard(conn, *userid);
    return false;
  }
  return ne(row(1), 1) && toNumber(row(0)) == toNumber(carried) &&
         sameGrade(row(2), viewer.member("grade"));
}

}  // namespace zurvafun::logins
