#include "framework/escape.h"

#include "runtime/gbk.h"
#include "runtime/text.h"

namespace zurvafun {

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendHtmlEscaped(out, text);
  return out;
}

void appendHtmlEscaped(std::string& out, std::string_view text) {
  // The runs between special characters go in whole.
  std::size_t done = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out.append(text.data() + done, i - done);
    out += entity;
    done = i + 1;
  }
  out.append(text.data() + done, text.size() - done);
}

namespace {

// "\uXXXX" of one UTF-16 unit.
void appendUnicodeEscape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

std::string jsEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // The page goes out in GBK, where a character GBK lacks becomes a
      // reference "&#N;"; a script reads no references, so such a character
      // is written as its escape. So are the line separators, which would
      // end the literal.
      std::size_t next = i;
      const char32_t cp = nextCodePoint(text, next);
      if (cp == 0x2028 || cp == 0x2029 || !gbk::encodable(cp)) {
        if (cp > 0xFFFF) {
          appendUnicodeEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
          appendUnicodeEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
          appendUnicodeEscape(out, cp);
        }
      } else {
        out.append(text, i, next - i);
      }
      i = next - 1;
      continue;
    }
    const std::string_view rest = text.substr(i);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '<':
        if (rest.starts_with("</")) {
          out += "<\\/";
          ++i;
        } else {
          out += '<';
        }
        break;
      default: out += c;
    }
  }
  return out;
}

std::string sqlQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace zurvafun
