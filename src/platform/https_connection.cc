// The library-neutral side of HttpsConnection: reading and blotting the
// credentials an address may carry.
#include "platform/https_connection.h"

namespace orvo {

std::string UrlUserInfo(std::string_view address) {
  const std::size_t scheme = address.find("://");
  if (scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  address = address.substr(0, address.find('/'));
  const std::size_t at = address.rfind('@');
  return at == std::string_view::npos ? std::string() : std::string(address.substr(0, at));
}

std::string BlotCredentials(std::string text, const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses) {
    const std::string secret = UrlUserInfo(address);
    if (secret.empty()) continue;
    // Resumes after the three asterisks, so a secret made of "*" is not found again in its own
    // replacement without end.
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

}  // namespace orvo
