#include "commands/token_helper.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/code_page.h"
#include "util/text_util.h"

namespace orvo {
namespace {

// Value of a character of either Base64 alphabet, or -1.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Decodes Base64 in groups of four characters, the last group possibly
// shorter; a lone trailing character is ignored and "=" ends a group early.
// Any other character fails.
std::optional<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  const std::size_t groups = (text.size() + 2) / 4;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::string_view group = text.substr(4 * g, 4);
    const int v1 = Base64Value(group[0]);
    const int v2 = Base64Value(group[1]);
    if (v1 < 0 || v2 < 0) return std::nullopt;
    out += static_cast<char>((v1 * 4 + v2 / 16) % 256);
    if (group.size() < 3 || group[2] == '=') {
      if (group.size() == 4 && group[3] != '=') return std::nullopt;
      continue;
    }
    const int v3 = Base64Value(group[2]);
    if (v3 < 0) return std::nullopt;
    out += static_cast<char>((v2 * 16 + v3 / 4) % 256);
    if (group.size() < 4 || group[3] == '=') continue;
    const int v4 = Base64Value(group[3]);
    if (v4 < 0) return std::nullopt;
    out += static_cast<char>((v3 * 64 + v4) % 256);
  }
  return out;
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

std::optional<std::string> SlugFromToken(std::string_view token) {
  if (token.empty() || HasControlCharacter(token)) return std::nullopt;
  const std::vector<std::string_view> pieces = Split(token, '.');
  if (pieces.size() != 3) return std::nullopt;

  auto payload = DecodeBase64(pieces[1]);
  if (!payload || !IsValidUtf8(*payload)) return std::nullopt;
  const nlohmann::json json = nlohmann::json::parse(*payload, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto empresa = json.find("empresa");
  if (empresa == json.end() || !empresa->is_object()) return std::nullopt;
  auto slug = empresa->find("slug");
  if (slug == empresa->end()) return std::nullopt;
  std::string text;
  if (slug->is_string()) {
    text = slug->get<std::string>();
  } else if (slug->is_number() || slug->is_boolean()) {
    text = slug->dump();
  } else {
    return std::nullopt;
  }
  if (HasControlCharacter(text)) return std::nullopt;
  return text;
}

}  // namespace

void TokenHelper::ReadToken() {
  if (token_read_) return;
  std::optional<std::string> slug;
  try {
    slug = SlugFromToken(token_.view());
  } catch (const nlohmann::json::exception&) {
    // A payload the JSON library cannot represent is a bad token; other
    // failures (out of memory) are not the token's fault and propagate.
    slug.reset();
  }
  if (!slug) throw std::runtime_error("Invalid token");
  slug_ = std::move(*slug);
  token_read_ = true;
}

std::string TokenHelper::GetSlug() {
  ReadToken();
  return slug_;
}

}  // namespace orvo
