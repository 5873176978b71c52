#include "hrapi/xdata_client.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "hrapi/xdata_error.h"

namespace orvo {
namespace {

// The sizes must be compared first, because std::equal reads as many characters of kJson as
// content_type has. The whole value has to match, so one with parameters after the type does not.
bool IsJsonContentType(std::string_view content_type) {
  constexpr std::string_view kJson = "application/json";
  return content_type.size() == kJson.size() &&
         std::equal(content_type.begin(), content_type.end(), kJson.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A string loses its JSON quotes and other values keep their JSON spelling, so a numeric code 42
// becomes "42".
std::string JsonText(const XDataJson& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

XDataClient::XDataClient(HttpOptions options) : http_(std::move(options)) {}

// Url puts its own "/" after the base, so a base ending in "api//" is kept as "api".
void XDataClient::SetBaseUrl(std::string base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  base_url_ = std::move(base_url);
}

void XDataClient::SetCredentials(std::string_view token, std::string_view slug) {
  std::string line = "Authorization: Bearer ";
  line += token;
  authorization_line_ = SecureString(std::move(line));
  // curl drops a header whose value is empty unless it is written "Name;".
  tenant_line_ = slug.empty() ? std::string("tenant_id;") : "tenant_id: " + std::string(slug);
}

std::string XDataClient::Url(std::string_view contract, std::string_view operation) const {
  return base_url_ + "/" + std::string(contract) + "/" + std::string(operation) + "/";
}

HttpResponse XDataClient::Send(const std::string& url, const std::optional<std::string>& body, const BodySink& sink) {
  std::vector<std::string_view> headers = {"XData-ExpandLevel: 3"};
  // Both lines are empty until SetCredentials runs, and such a request goes out without them. An
  // empty slug still sends the tenant header, since its line is then "tenant_id;".
  if (!authorization_line_.empty()) headers.push_back(authorization_line_.view());
  if (!tenant_line_.empty()) headers.push_back(tenant_line_);
  if (body) headers.push_back("content-type: application/json");
  return http_.Post(url, headers, body, sink);
}

void XDataClient::Download(std::string_view contract, std::string_view operation,
                           const std::optional<std::string>& body, const BodySink& sink) {
  const std::string url = Url(contract, operation);
  const HttpResponse response = Send(url, body, sink);
  // A 404 is a failure here, just as it is for kStream in Post.
  if (response.status != 200 && response.status != 201 && response.status != 204) Fail(url, response);
}

std::optional<std::string> XDataClient::Post(std::string_view contract, std::string_view operation,
                                             const std::optional<std::string>& body, XDataResultKind kind) {
  const std::string url = Url(contract, operation);
  HttpResponse response = Send(url, body, {});

  switch (response.status) {
    case 200:
    case 201:
      if (kind == XDataResultKind::kNone) return std::nullopt;
      return std::move(response.body);
    case 204:
      if (kind == XDataResultKind::kStream) return std::string();
      return std::nullopt;
    case 404:
      if (kind == XDataResultKind::kObject) return std::nullopt;
      break;
    default: break;
  }
  Fail(url, response);
}

void XDataClient::Fail(const std::string& url, const HttpResponse& response) {
  std::string code;
  std::string message;
  std::vector<XDataErrorItem> errors;
  bool from_body = false;
  if (IsJsonContentType(response.content_type)) {
    const XDataJson json = XDataJson::parse(response.body, nullptr, false);
    if (json.is_object() && json.contains("error") && json["error"].is_object()) {
      const XDataJson& error = json["error"];
      from_body = true;
      if (error.contains("code") && !error["code"].is_null()) code = JsonText(error["code"]);
      if (error.contains("message") && !error["message"].is_null()) message = JsonText(error["message"]);
      if (error.contains("errors") && error["errors"].is_array()) {
        for (const XDataJson& item : error["errors"]) {
          if (!item.is_object()) continue;
          XDataErrorItem entry;
          if (item.contains("code") && !item["code"].is_null()) entry.code = JsonText(item["code"]);
          if (item.contains("message") && !item["message"].is_null()) entry.message = JsonText(item["message"]);
          errors.push_back(std::move(entry));
        }
      }
    }
  }
  if (!from_body) message = response.reason;

  std::string text =
      "XData server request error.\r\nUri: " + url + "\r\nStatus code: " + std::to_string(response.status);
  if (!code.empty()) text += "\r\nError Code: " + code;
  if (!message.empty()) text += "\r\n" + message;
  throw XDataRequestError(text, response.status, std::move(code), std::move(message), std::move(errors));
}

}  // namespace orvo
