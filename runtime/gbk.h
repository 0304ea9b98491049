// The server code page GBK (CP936): conversion of UTF-8 text to and from GBK
// bytes, and URL encoding and decoding in GBK.
#pragma once

#include <string>
#include <string_view>

namespace zurvafun::gbk {

// GBK bytes of UTF-8 text. A character GBK cannot hold becomes a numeric
// character reference "&#N;" when `ncr` is true, else "?".
std::string fromUtf8(std::string_view utf8, bool ncr = true);
// The same, appended to `to`.
void appendFromUtf8(std::string& to, std::string_view utf8, bool ncr = true);
// UTF-8 text of GBK bytes; an invalid byte sequence becomes U+FFFD.
std::string toUtf8(std::string_view gbkBytes);
// Whether GBK can hold the character.
bool encodable(char32_t cp);
// The GBK code of one character (one byte for ASCII, else two bytes as a
// 16-bit number), or -1 when GBK cannot hold it.
long codeOf(char32_t cp);
// The character of a GBK code, or U+FFFD.
char32_t charOf(long code);

// Text that a browser sent from a GBK page, with the stand-ins of the
// characters GBK cannot hold made those characters again. A GBK form cannot
// carry such a character (an emoji, 𠮷), so the browser sends its decimal
// reference "&#N;" instead, exactly as if the visitor had typed that text.
// A reference "&#N;" becomes the character N when N is one a browser sends
// so: a character GBK cannot hold, not a control character (below U+00A0),
// not a surrogate and not a noncharacter, written without leading zeros.
// Every other "&" stays as it stands: a reference to a character GBK holds
// ("&#38;", "&#20013;": the browser sends those characters whole, so the
// visitor typed the reference), a hexadecimal or unterminated one, any
// named entity.
std::string restoreReferences(std::string text);

// The text as a GBK form sends it: each character GBK cannot hold written as
// its reference "&#N;" (the inverse of restoreReferences). What was derived
// from that form of a text before the references were read back (a password's
// digest) is derived from this.
std::string withReferences(std::string_view utf8);

// Percent-decoding of URL text whose bytes are GBK ("+" is a blank); a
// malformed escape stays as it stands. Gives UTF-8 text, with the references
// a browser sends for characters outside GBK restored (restoreReferences), so
// that it reads back what urlEncode wrote.
std::string urlDecode(std::string_view text);
// URL encoding in GBK: a blank as "+", letters and digits as they stand, every
// other byte as %XX. A character GBK cannot hold goes as its reference
// "&#N;", the way a browser sends it from a GBK page, when `ncr` is true, else
// as "?" (for a receiver that shows text as it stands, such as a phone).
std::string urlEncode(std::string_view utf8, bool ncr = true);
// The same, appended to `out`.
void appendUrlEncoded(std::string& out, std::string_view utf8, bool ncr = true);

}  // namespace zurvafun::gbk
