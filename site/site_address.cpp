// The site address of the settings against the port the server got (see
// site/pages.h).
#include <charconv>
#include <string>
#include <string_view>

#include "site/pages.h"

namespace zurvafun::site {

std::optional<std::string> siteAddressWarning(std::string_view address, int servedPort) {
  // scheme://host[:port][/path]; the host may be an IPv6 address in brackets.
  const std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view authority = address.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t closing = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos || (closing != std::string_view::npos && colon < closing))
    return std::nullopt;  // no port named: the scheme's own, as behind a proxy
  const std::string_view digits = authority.substr(colon + 1);
  int named = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), named);
  if (error != std::errc() || end != digits.data() + digits.size() || named == servedPort)
    return std::nullopt;
  return "the site address " + std::string(address) +
         " (field 1 of application.zurva_base_info, which SMS texts carry) names port " +
         std::string(digits) + ", but the server serves on port " + std::to_string(servedPort) +
         ": set it to the address visitors reach the site at";
}

}  // namespace zurvafun::site
