#include "framework/escape.h"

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

std::string jsEscape(std::string_view text) {
  // U+2028 and U+2029 in UTF-8: E2 80 A8 and E2 80 A9.
  static constexpr std::string_view lineSeparator = "\xE2\x80\xA8";
  static constexpr std::string_view paragraphSeparator = "\xE2\x80\xA9";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(lineSeparator) || rest.starts_with(paragraphSeparator)) {
      out += rest[2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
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
