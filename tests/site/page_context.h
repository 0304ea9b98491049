// The page context of an in-process test host, as the server hands one to a
// page, without connection parameters.
#pragma once

#include "host/serve/pages.h"
#include "host/test_host.h"

namespace zurvafun::site {

inline serve::PageContext pageContextOf(host::TestHost& host) {
  return {host.request(),
          host.response(),
          host.session(),
          host.application(),
          host.server(),
          "",
          "",
          "",
          ""};
}

}  // namespace zurvafun::site
