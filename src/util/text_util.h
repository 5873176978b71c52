// Byte-wise text helpers shared by the XML text functions and the field
// reader. Text is UTF-8 (or the engine's one-byte-per-character form); case
// folding touches ASCII letters only, so every position found in a folded
// copy is the same position in the original text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvo {

// AsciiUpper / AsciiLower return a copy with the ASCII letters folded.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

// TrimBlanks removes leading and trailing characters up to and including the
// blank (controls and spaces); TrimRightBlanks removes only trailing ones.
std::string_view TrimBlanks(std::string_view text);
std::string_view TrimRightBlanks(std::string_view text);

// ReplaceAll replaces every occurrence of `from` in `text`, scanning left to
// right without rescanning what it inserted. An empty `from` changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Split cuts `text` at every `separator`, keeping empty pieces: "a//b" gives
// "a", "", "b" and an empty text gives one empty piece. The pieces view
// `text`.
std::vector<std::string_view> Split(std::string_view text, char separator);

}  // namespace orvo
