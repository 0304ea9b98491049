// The encoded member id that profile and photo links carry instead of the
// member number. Neither method traps errors: the caller receives them.
#include "framework/zurva.h"
#include "runtime/text.h"

namespace zurvafun {

namespace {

// Added to the member number before it is encoded.
const Variant kIdOffset = 1314520;

}  // namespace

// The token: the character code of each character of (id + 1314520) in
// decimal, "S", then the 16-digit MD5 of the id as passed.
Variant zurva::idasc(const Variant& id) {
  return untrapped([&] {
    const std::string number = CStr(Int(id) + kIdOffset);
    std::string token;
    token.reserve(2 * number.size() + 17);
    for (const char ch : number) token += std::to_string(Asc(std::string_view(&ch, 1)));
    token += 'S';
    token += MD5(id, 16).str();
    return token;
  });
}

// The member number of the digit-code part of a token: each pair of digits is
// a character code. The digest part is not checked.
Variant zurva::idchar(const Variant& id) {
  return untrapped([&] {
    const std::string codes = CStr(id);
    const long length = Len(codes);
    std::string number;
    for (long i = 1; i <= length; i += 2) number += Chr(CLng(Variant(Mid(codes, i, 2))));
    return Int(Variant(number)) - kIdOffset;
  });
}

}  // namespace zurvafun
