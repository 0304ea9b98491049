// The select of the members a viewer hid from his searches (his own row's
// list), as the result list runs it: a page may ask for it ahead with its
// other selects.
#pragma once

#include <cstdint>

#include "framework/sql.h"

namespace zurvafun::search {

sql::Statement hiddenListSelect(std::int32_t viewer);

}  // namespace zurvafun::search
