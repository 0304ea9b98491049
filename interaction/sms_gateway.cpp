/*
 * Turns the deployment's SMS gateway setting into a request address by filling its placeholders
 * with encoded values, and writes gateway failures to the error log.
 */
#include "interaction/sms_gateway.h"

#include <utility>

#include "framework/zurva.h"
#include "host/host.h"
#include "runtime/gbk.h"

namespace zurvafun::interaction {

std::string smsGatewayAddress(const host::Application& application) {
  const Variant value = application("zurva_sms_gateway");
  // An array setting yields the text of its first element, and an empty array yields "".
  if (value.isArray()) return value.arrayValue().empty() ? "" : value[0].str();
  return value.str();
}

void logSmsFailure(const std::string& what) {
  static constexpr LogTag kSmsTag = logTagOf("SendSms");
  WriteLog(logMessage(kSmsTag, what));
}

std::string smsGatewayUrl(std::string_view address, const SmsValues& values) {
  const std::pair<std::string_view, const std::string*> placeholders[] = {
      {"{username}", &values.username},
      {"{password}", &values.password},
      {"{mobile}", &values.mobile},
      {"{message}", &values.message},
  };
  std::string url;
  for (std::size_t i = 0; i < address.size();) {
    bool replaced = false;
    for (const auto& [placeholder, value] : placeholders) {
      // The placeholders are tried in order at each position. On a match, its encoded value is
      // appended and the scan jumps past the whole placeholder, so "{mobile}x" becomes the encoded
      // number followed by "x".
      if (address.substr(i).starts_with(placeholder)) {
        url += gbk::urlEncode(*value, /*ncr=*/false);
        i += placeholder.size();
        replaced = true;
        break;
      }
    }
    // Any other character is copied unchanged, one byte at a time.
    if (!replaced) url += address[i++];
  }
  return url;
}

}  // namespace zurvafun::interaction
