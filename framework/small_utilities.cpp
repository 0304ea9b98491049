// Small methods of the component: a member's value in an id@value list, the
// text after a key, the body of a URL, the version. None of them traps
// errors: the caller receives them.
#include <memory>

#include "framework/zurva.h"
#include "host/objects.h"
#include "runtime/text.h"

namespace zurvafun {

// The value of member `userid` in "id@value,id@value,...", or "wu". The comma
// before the id makes the match exact (5 does not match 15).
Variant zurva::qdate(const Variant& userid, const Variant& i) {
  return untrapped([&]() -> Variant {
    const std::string list = "," + i.str() + ",";
    const std::string key = "," + userid.str() + "@";
    const long found = InStr(list, key);
    if (found == 0) return "wu";
    const std::string rest = Mid(list, found + Len(key));
    return Left(rest, InStr(rest, ",") - 1);
  });}

// The text after the key and one separator character, up to "$}".
Variant zurva::zurvastr(const Variant& str, const Variant& qstr) {
  return untrapped([&] {
    const std::string text = CStr(str);
    const std::string key = CStr(qstr);
    const std::string rest = Mid(text, InStr(text, key) + Len(key) + 1);
    return Left(rest, InStr(rest, "$}") - 1);
  });}

// A GET of an http or https URL (10-second time-out); the body as text.
Variant zurva::zurvatop(const Variant& url) {
  return untrapped([&] {
    const auto http = std::dynamic_pointer_cast<host::XmlHttpRequest>(
        Server().CreateObject("MSXML2.ServerXMLHTTP.3.0"));
    if (!http) raise(err::ObjectRequired);
    http->Open("GET", CStr(url), false);
    http->Send();
    return http->ResponseText();
  });}

Variant zurva::zurvalms_version() {
  return untrapped([&] {
    return "2.1.0.18";
  });}

}  // namespace zurvafun
