/*
 * Turns an inbound JSON body into an AppMessage and writes replies as JSON text. Parsing builds a
 * whole nlohmann document first, and syntax or type errors leave as MessageFormatError. Replies
 * are put together by hand in a fixed member order, with WriteJsonString handling the strings.
 */
#include "messaging/native_messaging.h"

#include <nlohmann/json.hpp>

#include "platform/json_text.h"

namespace orvo {
namespace {

using nlohmann::json;

const char* JsonTypeName(const json& v) { return v.type_name(); }

std::string ReadString(const json& v, const char* name) {
  // Null is read as an empty string, so the caller cannot tell null, "" and an absent member
  // apart.
  if (v.is_null()) return {};
  if (!v.is_string()) {
    throw MessageFormatError(std::string("Membro \"") + name + "\": esperado string, encontrado " + JsonTypeName(v));
  }
  return v.get<std::string>();
}

}  // namespace

std::optional<AppMessage> ParseAppMessage(std::string_view body) {
  json root;
  try {
    root = json::parse(body.begin(), body.end());
  } catch (const json::exception& e) {
    throw MessageFormatError(e.what());
  }
  if (root.is_null()) return std::nullopt;
  if (!root.is_object()) {
    throw MessageFormatError(std::string("Esperado objeto JSON, encontrado ") + JsonTypeName(root));
  }
  AppMessage m;
  for (const auto& [key, value] : root.items()) {
    if (key == "command_id") {
      m.command_id = ReadString(value, "command_id");
    } else if (key == "command_type") {
      m.command_type = ReadString(value, "command_type");
    } else if (key == "token") {
      m.token = ReadString(value, "token");
    } else if (key == "protocolo") {
      // Here null stays distinct from "", but gives the same default Nullable as leaving the
      // member out.
      if (value.is_null()) {
        m.protocolo = Nullable<std::string>();
      } else if (value.is_string()) {
        m.protocolo = value.get<std::string>();
      } else {
        throw MessageFormatError(std::string("Membro \"protocolo\": esperado string ou null, encontrado ") +
                                 JsonTypeName(value));
      }
    }
  }
  return m;
}

std::string BuildHostMessage(std::string_view command_id, bool success, std::string_view message,
                             std::string_view description) {
  std::string out;
  // The fixed text takes at most 63 bytes: 57 for names, punctuation and "false", plus six quotes.
  // Escapes can exceed the reserve, and the string then simply grows.
  out.reserve(64 + command_id.size() + message.size() + description.size());
  out += "{\"command_id\":";
  WriteJsonString(out, command_id);
  out += ",\"success\":";
  out += success ? "true" : "false";
  out += ",\"message\":";
  WriteJsonString(out, message);
  out += ",\"description\":";
  WriteJsonString(out, description);
  out += '}';
  return out;
}

std::string BuildErrorMessage(std::string_view command_id, std::string_view message, std::string_view description) {
  return BuildHostMessage(command_id, false, message, description);
}

}  // namespace orvo
