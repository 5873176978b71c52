// Windows-1252 ("ANSI") <-> UTF-8 conversion. The engine keeps XML as UTF-8
// bytes read one per character through this code page, and some files the
// program writes are in it.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// Cp1252ToUtf8 maps every byte to its Windows-1252 character (the five bytes
// the code page leaves undefined map to the C1 control of the same value, as
// Windows does) and returns the UTF-8 text. Never fails.
std::string Cp1252ToUtf8(std::string_view bytes);

// Utf8ToCp1252 converts UTF-8 text to Windows-1252 bytes. A character the code
// page cannot hold, or an invalid UTF-8 sequence, becomes '?'.
std::string Utf8ToCp1252(std::string_view utf8);

// IsValidUtf8 tells whether text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace orvo
