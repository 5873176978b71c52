// The two records that travel between the browser and the host, and their
// exact JSON forms: TAppMessage in (command), THostMessage out (reply).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/nullable.h"

namespace orvo {

// The inbound command message. Fields in wire order.
struct AppMessage {
  std::string command_id;
  std::string command_type;
  std::string token;
  Nullable<std::string> protocolo;
};

// The outbound reply. Fields in wire order.
struct HostMessage {
  std::string command_id;
  bool success = false;
  std::string message;
  std::string description;
};

// Raised by ParseAppMessage for malformed or mistyped input; the message is
// the JSON reader's error text.
class MessageFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ParseAppMessage reads a UTF-8 JSON body. Returns nothing for the literal
// null; raises MessageFormatError for anything that is not an object of the
// right member types. Unknown members are skipped; a repeated member's later
// occurrence wins.
std::optional<AppMessage> ParseAppMessage(std::string_view body);

// BuildHostMessage writes the reply as compact JSON (every member, in order).
std::string BuildHostMessage(std::string_view command_id, bool success, std::string_view message,
                             std::string_view description);

// BuildErrorMessage is BuildHostMessage with success false.
std::string BuildErrorMessage(std::string_view command_id, std::string_view message, std::string_view description);

}  // namespace orvo
