// The member's e-money balance as the ledger methods read it.
#pragma once

#include <cstdint>

#include "framework/sql.h"

namespace zurvafun::ledger {

// The select emoneycookies runs for member `userid`.
sql::Statement balanceSelect(std::int32_t userid);

// The ledger row loveb_add writes: `amount` taken from member `userid` (a
// credit is negative), described by `history`, at `time`. The member number
// and the amount are converted (error 13 for text that is no number).
sql::Statement rowInsert(const Variant& userid, const Variant& amount, const Variant& history,
                         const Variant& time);

}  // namespace zurvafun::ledger
