#include "framework/form_keys.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "db/db.h"
#include "framework/sql.h"
#include "runtime/dates.h"

namespace zurvafun::form_keys {

namespace {

constexpr std::size_t kKeyBytes = 16;
// How long a form keeps its key.
constexpr double kKeyDays = 1;

bool wellFormed(std::string_view key) {
  if (key.size() != kKeyBytes * 2) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The time before which a key has run out.
sql::Quoted oldest() { return sql::text(DateAdd("d", -kKeyDays, Now())); }

}  // namespace

std::string make(db::Connection& conn, std::int32_t userid) {
  unsigned char bytes[kKeyBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no random bytes for a form key");
  std::string key;
  for (unsigned char b : bytes) {
    key += "0123456789abcdef"[b >> 4];
    key += "0123456789abcdef"[b & 15];
  }
  // Keys past their time go now and then (one form in sixteen), so that the
  // table holds about a day of forms.
  if (key[0] == '0')
    conn.ExecuteAction(sql::statement("delete from zurva_form_keys where made<'{}'", oldest()));
  conn.ExecuteAction(
      sql::statement("insert into zurva_form_keys(formkey,userid,made,used) values('{}',{},'{}',0)",
                     sql::text(key), userid, sql::text(Now())));
  return key;
}

std::string hiddenInput(std::string_view key) {
  // The key is hexadecimal: nothing in it needs escaping.
  return "<input type=hidden name=" + std::string(kField) + " value=\"" + std::string(key) + "\">";
}

std::string newHiddenInput(db::Connection& conn, std::int32_t userid) {
  return hiddenInput(make(conn, userid));
}

State check(db::Connection& conn, const Variant& posted, std::int32_t userid) {
  if (posted.isEmpty()) return State::None;
  const std::string key = posted.str();
  if (!wellFormed(key)) return State::Unknown;
  db::Recordset rs = conn.Execute(sql::statement(
      "select used from zurva_form_keys where formkey='{}' and userid={} and made>='{}'",
      sql::text(key), userid, oldest()));
  if (rs.eof()) return State::Unknown;
  return ne(rs(0), 0) ? State::Used : State::Unused;
}

State use(db::Connection& conn, const Variant& posted, std::int32_t userid) {
  if (posted.isEmpty()) return State::None;
  const std::string key = posted.str();
  if (!wellFormed(key)) return State::Unknown;
  // One statement takes the key: of two posts of one form at once, the
  // second waits for the first's transaction and then finds it used (or,
  // when the first rolled back, takes it).
  if (conn.ExecuteAction(sql::statement("update zurva_form_keys set used=1 where formkey='{}' and "
                                        "userid={} and used=0 and made>='{}'",
                                        sql::text(key), userid, oldest())) == 1)
    return State::Unused;
  const State state = check(conn, posted, userid);
  return state == State::Unused ? State::Unknown : state;
}

std::string_view messageOf(State state) {
  switch (state) {
    case State::Used: return kAlreadyDone;
    case State::Unknown: return kUnknownKey;
    default: return {};
  }
}

}  // namespace zurvafun::form_keys
