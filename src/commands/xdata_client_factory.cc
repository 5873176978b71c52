// ComunicacaoEsocial::CreateXDataClient: the HR back-end client of one
// command, bound to the configured base address and the message's token.
#include "commands/comunicacao_esocial.h"
#include "commands/token_helper.h"
#include "hrapi/hr_settings.h"
#include "hrapi/xdata_client.h"

namespace orvo {

std::unique_ptr<XDataClient> ComunicacaoEsocial::CreateXDataClient() {
  auto client = std::make_unique<XDataClient>(HttpOptionsFromSettings());
  TokenHelper token_helper(app_message_.token);
  const std::string slug = token_helper.GetSlug();
  client->SetBaseUrl(HrBaseUrlFromSettings());
  client->SetCredentials(token_helper.token(), slug);
  return client;
}

}  // namespace orvo
