/*
 * Converts between Windows-1252 and UTF-8 and checks UTF-8 text. The three public functions share
 * one loop shape: FimAscii finds the end of the ASCII run, which is the same in both encodings and
 * is copied or skipped whole, and only what follows goes through the table or the decoder. kHigh
 * serves both directions, by index going to UTF-8 and by search coming back, so a changed entry
 * affects both.
 */
#include "platform/code_page.h"

#include <cstdint>
#include <cstring>

namespace orvo {
namespace {

// Code points of bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char32_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three-byte case, traced for 0x20AC: the top four bits give E2, the middle six give 82 and
    // the low six give AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns false (and advances one byte) on
// an invalid one.
bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& cp) {
  // The caller must ensure i < s.size(), since the lead byte is read unchecked.
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    // min is the smallest code point that needs this length. C0 80 would decode to 0, below 0x80,
    // so the check after the loop rejects it as overlong.
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return false;
  }
  if (i + len > s.size()) {
    ++i;
    return false;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Skipping just the lead byte lets the next one be read afresh: E2 41 becomes '?' followed
      // by 'A'.
      ++i;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += len;
  return true;
}

// FimAscii returns the index of the first byte from i on that is not ASCII
// (or the size), looking at eight bytes at a time.
std::size_t FimAscii(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kAltos = 0x8080808080808080ULL;
  while (i + 8 <= s.size()) {
    std::uint64_t bloco;
    std::memcpy(&bloco, s.data() + i, sizeof bloco);
    // The mask tests the top bit of eight bytes at once in either byte order; the loop below then
    // finds the exact position.
    if ((bloco & kAltos) != 0) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t fim = FimAscii(bytes, i);
    out.append(bytes.data() + i, fim - i);
    if (fim == bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[fim]);
    AppendUtf8(out, b < 0xA0 ? kHigh[b - 0x80] : b);
    i = fim + 1;
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t fim = FimAscii(utf8, i);
    out.append(utf8.data() + i, fim - i);
    i = fim;
    if (i == utf8.size()) break;
    char32_t cp = 0;
    if (!DecodeUtf8(utf8, i, cp)) {
      out += '?';
      continue;
    }
    // Code points 0x80 to 0x9F must not take this shortcut, because most of those bytes stand for
    // other characters. U+0081 is found in the table at index 1 and gives byte 0x81, while U+0080
    // has no entry and gives '?'.
    if (cp >= 0xA0 && cp <= 0xFF) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k) {
      if (kHigh[k] == cp) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while ((i = FimAscii(text, i)) < text.size()) {
    char32_t cp = 0;
    if (!DecodeUtf8(text, i, cp)) return false;
  }
  return true;
}

}  // namespace orvo
