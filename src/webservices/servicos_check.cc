#include "webservices/servicos_check.h"

#include <algorithm>
#include <filesystem>

#include "platform/path_text.h"
#include "platform/settings.h"
#include "platform/tls_probe.h"
#include "util/engine_exception.h"
#include "webservices/http_transport_settings.h"
#include "webservices/tabela_servicos.h"

namespace orvo {
namespace {

constexpr char kTableSubject[] = "Tabela de endereços do eSocial";

// Authority returns the "host:port" part of an address.
std::string Authority(const std::string& url) {
  std::string rest = url.substr(url.find("://") + 3);
  return rest.substr(0, rest.find('/'));
}

}  // namespace

std::vector<CheckResult> CheckEsocialServices(const std::string& ini_servicos, bool producao_restrita,
                                              std::chrono::milliseconds limit) {
  std::vector<CheckResult> out;
  std::error_code ec;
  const bool from_file = std::filesystem::is_regular_file(PathFromUtf8(ini_servicos), ec);
  CheckResult table{kTableSubject,
                    CheckStatus::kOk,
                    from_file ? "arquivo " + ini_servicos : "tabela embutida no programa (sem " + ini_servicos + ")",
                    {}};
  IniServicos ini;
  try {
    ini.Carregar(LerParams(ini_servicos));
  } catch (const EngineException& e) {
    table.status = CheckStatus::kFailure;
    table.detail = e.what();
    table.remedy = "corrija as permissões de " + ini_servicos + " ou remova-o para usar a tabela embutida";
    out.push_back(std::move(table));
    return out;
  }

  const std::string secao = producao_restrita ? "eSocial_H" : "eSocial_P";
  table.detail += "; seção [" + secao + "]";
  std::vector<std::string> hosts;
  for (LayOut layout : {LayOut::LayEnvioLoteEventos, LayOut::LayConsultaLoteEventos}) {
    std::string url;
    double versao = 0;
    LerServicoChave(ini, secao, NomeLayOut(layout), url, versao);
    const std::string key(NomeLayOut(layout));
    if (url.rfind("https://", 0) != 0 || url.size() == 8) {
      table.status = CheckStatus::kFailure;
      table.detail += "\n" + key + (url.empty() ? " ausente" : " não é um endereço https: " + url);
      table.remedy = "corrija " + key + " na seção [" + secao + "] de " + ini_servicos +
                     ", ou remova o arquivo para usar a tabela embutida";
      continue;
    }
    table.detail += "\n" + key + " = " + UrlWithoutCredentials(url);
    const std::string host = Authority(UrlWithoutCredentials(url));
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
  out.push_back(std::move(table));

  TlsProbeOptions options;
  try {
    const HttpTransportOptions transport = HttpTransportOptionsFromSettings();
    options.ca_file = transport.ca_file;
    options.proxy = transport.proxy;
    options.timeout = std::min(limit, transport.timeout);
  } catch (const SettingsError& e) {
    out.push_back(
        {"Servidores do eSocial", CheckStatus::kFailure, e.what(), std::string("corrija ") + kEsocialTimeoutMsSetting});
    return out;
  }
  options.tls12_only = true;
  for (const std::string& host : hosts) {
    out.push_back(ReachabilityCheck("eSocial " + host, "https://" + host + "/", options, kCaFileSetting));
  }
  return out;
}

}  // namespace orvo
