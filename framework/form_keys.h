// One-time keys of the forms that act (a gift, a message, a purchase, a
// sign-up). The page that shows such a form makes a key and writes it into
// the form as a hidden input; the key is kept in the database (so that every
// server of the site knows it) for a day. The action uses its key up in the
// transaction that writes what it does: the same form posted again (a
// browser that resends after an answer that never came or said the database
// failed) finds its key used and is told the action was done, and does
// nothing; an action that rolls back leaves its key unused, and the form may
// be sent again. A key the database does not hold (made up, another
// member's, or past its day) is refused.
//
// A post without a key acts as it always did: every charge still checks the
// balance, lowers it and writes its ledger row in one transaction, so such a
// post can never spend money the member does not have; what it lacks is only
// the protection against its own resending, which every form of the site
// carries. Requests that no site form made (the component's own callers,
// scripts) keep working.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/variant.h"

namespace zurvafun::db {
class Connection;
}

namespace zurvafun::form_keys {

// The name of the form value that carries the key.
inline constexpr const char* kField = "formkey";

// What the site says to a form whose key was used, or is not known.
inline constexpr std::string_view kAlreadyDone = "此表单已经提交过，操作已经完成，请勿重复提交。";
inline constexpr std::string_view kUnknownKey = "表单已失效，请刷新页面后重新填写提交。";

// A new key for the form of member `userid` (0: a visitor), stored.
std::string make(db::Connection& conn, std::int32_t userid);
// The hidden input that carries `key` in a form.
std::string hiddenInput(std::string_view key);
// make() and hiddenInput() at once.
std::string newHiddenInput(db::Connection& conn, std::int32_t userid);

enum class State {
  None,     // the post carries no key
  Unused,   // a key of this member, not used yet (use() took it)
  Used,     // the key was used: the action was done
  Unknown,  // no such key of this member, or past its time
};

// The state of the key `posted` (the form value; Empty when absent) of
// member `userid`, without changing it: for an answer before the action
// checks anything else.
State check(db::Connection& conn, const Variant& posted, std::int32_t userid);
// Uses the key up: Unused when this call took it. Run it inside the action's
// transaction, before the action writes; the message of any other state but
// None ends the action (and rolls it back).
State use(db::Connection& conn, const Variant& posted, std::int32_t userid);
// The message of a state that stops the action ("" for None and Unused).
std::string_view messageOf(State state);

}  // namespace zurvafun::form_keys
