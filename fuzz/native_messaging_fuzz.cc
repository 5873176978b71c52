// Fuzz target: the body of a native-messaging frame as the host reads it.
// ParseAppMessage either gives a message or raises MessageFormatError; the
// host's refusal quotes that error, and a reply quotes the message's texts,
// so both replies are built here and must be JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "host/reply_limit.h"
#include "messaging/native_messaging.h"

namespace {

using nlohmann::json;

// The smallest limit BuildLimitedReply promises to keep, so that long texts
// take the cutting path too.
constexpr std::size_t kSmallLimit = 256;

// CheckReply: the reply is one JSON object whose members hold the texts it
// was built from (the texts are valid UTF-8 here, so nothing is replaced).
void CheckReply(const std::string& reply, const std::string& command_id, bool success, const std::string& message,
                const std::string& description) {
  const json j = json::parse(reply, nullptr, false);
  orvo::fuzz::Check(j.is_object() && j.size() == 4 && j.contains("command_id") && j.contains("success") &&
                        j.contains("message") && j.contains("description"),
                    "BuildHostMessage wrote something other than an object of its four members");
  orvo::fuzz::Check(j.at("command_id") == command_id && j.at("success") == success && j.at("message") == message &&
                        j.at("description") == description,
                    "reply members differ from the texts given");
}

// CheckLimitedReply: whatever the texts (the parser's error text may quote
// broken UTF-8 from the input), the limited reply is JSON within the limit.
void CheckLimitedReply(std::string_view command_id, std::string_view message, std::string_view description) {
  for (const std::size_t limit : {orvo::kMaxReplyBytes, kSmallLimit}) {
    const std::string reply = orvo::BuildLimitedReply(command_id, false, message, description, limit);
    orvo::fuzz::Check(reply.size() <= limit, "limited reply longer than its limit");
    orvo::fuzz::Check(json::accept(reply), "limited reply is not JSON");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvo::fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::optional<orvo::AppMessage> message;
  try {
    message = orvo::ParseAppMessage(body);
  } catch (const orvo::MessageFormatError& e) {
    CheckLimitedReply("", "Mensagem inválida", e.what());
    return 0;
  }
  if (!message) return 0;
  const std::string protocolo = message->protocolo.IsNull() ? std::string() : message->protocolo.Value();
  CheckReply(orvo::BuildHostMessage(message->command_id, true, message->command_type, protocolo), message->command_id,
             true, message->command_type, protocolo);
  CheckLimitedReply(message->command_id, message->command_type, protocolo);
  return 0;
}
