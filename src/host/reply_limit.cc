#include "host/reply_limit.h"

#include <algorithm>
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "messaging/native_messaging.h"
#include "platform/code_page.h"
#include "platform/json_text.h"
#include "platform/logging.h"

namespace orvo {
namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// EscapedByteSize is what one byte of valid UTF-8 takes inside a JSON string
// as WriteJsonString writes it.
std::size_t EscapedByteSize(unsigned char c) {
  if (c == '"' || c == '\\') return 2;
  if (c >= 0x20) return 1;
  switch (c) {
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r': return 2;
    default: return 6;  // \u00XX
  }
}

std::size_t EscapedSize(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += EscapedByteSize(static_cast<unsigned char>(c));
  return n;
}

// AsSent returns text as the reply carries it: valid UTF-8, each invalid
// byte replaced by U+FFFD by the JSON writer.
std::string AsSent(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string quoted;
  WriteJsonString(quoted, text);
  return nlohmann::json::parse(quoted).get<std::string>();
}

// PrefixFitting returns the longest prefix of utf8 that ends at a character
// boundary and takes at most budget bytes once escaped.
std::string_view PrefixFitting(std::string_view utf8, std::size_t budget) {
  std::size_t used = 0;
  std::size_t boundary = 0;  // start of the character being measured
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) != 0x80) boundary = i;
    used += EscapedByteSize(c);
    if (used > budget) return utf8.substr(0, boundary);
  }
  return utf8;
}

// Cut returns the longest prefix of utf8 followed by CutMarker that takes at
// most budget bytes escaped; when even the marker does not fit, as much of
// the marker as fits.
std::string Cut(std::string_view utf8, std::size_t original_bytes, std::size_t budget) {
  const std::string marker = CutMarker(original_bytes);
  const std::size_t marker_size = EscapedSize(marker);
  if (marker_size > budget) return std::string(PrefixFitting(marker, budget));
  std::string out(PrefixFitting(utf8, budget - marker_size));
  out += marker;
  return out;
}

// ShareOut returns each member's room out of budget: every member fits whole
// when all do; else the smaller members keep their size and the others split
// what is left evenly (each then gets at least budget / count).
template <std::size_t N>
std::array<std::size_t, N> ShareOut(const std::array<std::size_t, N>& sizes, std::size_t budget) {
  std::array<std::size_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
  std::array<std::size_t, N> room{};
  room.fill(kUnlimited);
  std::size_t left = budget;
  for (std::size_t k = 0; k < N; ++k) {
    const std::size_t share = left / (N - k);
    if (sizes[order[k]] <= share) {
      left -= sizes[order[k]];
      continue;
    }
    for (std::size_t j = k; j < N; ++j) room[order[j]] = share;
    break;
  }
  return room;
}

}  // namespace

std::string CutMarker(std::size_t original_bytes) {
  return " [\xE2\x80\xA6] (texto cortado: " + std::to_string(original_bytes) + " bytes; texto completo no log)";
}

std::string BuildLimitedReply(std::string_view command_id, bool success, std::string_view message,
                              std::string_view description, std::size_t max_bytes) {
  std::string whole = BuildHostMessage(command_id, success, message, description);
  if (whole.size() <= max_bytes) return whole;

  struct Member {
    const char* name;
    std::string_view original;
    std::string text;  // as sent
    std::size_t size;  // escaped, without the quotes
  };
  std::array<Member, 3> members = {Member{"description", description, AsSent(description), 0},
                                   Member{"message", message, AsSent(message), 0},
                                   Member{"command_id", command_id, AsSent(command_id), 0}};
  for (Member& m : members) m.size = EscapedSize(m.text);
  const std::size_t fixed = BuildHostMessage("", success, "", "").size();
  const std::size_t budget = max_bytes > fixed ? max_bytes - fixed : 0;

  // The description alone is cut while the other two leave room for its marker.
  std::array<std::size_t, 3> room{kUnlimited, kUnlimited, kUnlimited};
  const std::size_t others = members[1].size + members[2].size;
  if (others + EscapedSize(CutMarker(description.size())) <= budget) {
    room[0] = budget - others;
  } else {
    room = ShareOut<3>({members[0].size, members[1].size, members[2].size}, budget);
  }

  const std::string_view id_for_log = PrefixFitting(members[2].text, 200);
  for (std::size_t i = 0; i < members.size(); ++i) {
    Member& m = members[i];
    if (m.size <= room[i]) continue;
    std::string cut = Cut(m.text, m.original.size(), room[i]);
    Logger()->warn(
        "Resposta do comando {} maior que o limite de {} bytes do navegador: {} cortado de {} para {} bytes; "
        "o texto completo segue",
        id_for_log, max_bytes, m.name, m.original.size(), cut.size());
    Logger()->info("Texto completo de {} (command_id {}): {}", m.name, id_for_log, m.text);
    m.text = std::move(cut);
  }
  return BuildHostMessage(members[2].text, success, members[1].text, members[0].text);
}

}  // namespace orvo
