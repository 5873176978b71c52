/*
 * Appends a string to a JSON document in two passes: text that is not valid UTF-8 is first
 * repaired into a local copy, then plain bytes are copied in runs between the escaped characters.
 */
#include "platform/json_text.h"

#include "platform/code_page.h"

namespace orvo {

void WriteJsonString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  // Replies must be valid UTF-8 for the browser to accept them.
  std::string repaired;
  if (!IsValidUtf8(s)) {
    for (std::size_t i = 0; i < s.size();) {
      std::size_t len = 1;
      const auto b = static_cast<unsigned char>(s[i]);
      if (b >= 0xF0) len = 4;
      else if (b >= 0xE0) len = 3;
      else if (b >= 0xC0) len = 2;
      // A sequence that is cut short or malformed loses one byte at a time: E2 82 at the end of
      // the text gives two replacement characters.
      if (b >= 0x80 && (i + len > s.size() || !IsValidUtf8(s.substr(i, len)))) {
        repaired += "\xEF\xBF\xBD";
        ++i;
      } else {
        repaired.append(s.substr(i, len));
        i += len;
      }
    }
    s = repaired;
  }
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

}  // namespace orvo
