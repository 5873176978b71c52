// `native.app.orvo doctor`: the checks each layer makes of what it owns, put
// together in the order a user sets the agent up, printed as one table.
#include "host/cli_doctor.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "certificates/certificate_checks.h"
#include "esocial/esocial_checks.h"
#include "host/version.h"
#include "hrapi/hr_check.h"
#include "platform/check_result.h"
#include "platform/settings.h"
#include "registration/browser_manifest.h"
#include "registration/host_registration.h"
#include "registration/platform_checks.h"

namespace orvo {
namespace {

// Printed to stderr with exit code 2 before a check has run, so a mistyped option yields no
// partial table.
constexpr const char* kUso = "uso: native.app.orvo doctor [--perfil-chromium PASTA]...\n";
// Time allowed to each server to answer the connection and the handshake.
constexpr std::chrono::milliseconds kLimiteRede{5000};
constexpr int kDiasAvisoVencimento = 30;
// Ten columns hold the heading "Situação" (8 characters) and a gap of two; action lines are
// indented by the same amount.
constexpr std::size_t kLarguraSituacao = 10;
// Wider subjects do not stretch the column: Tabela gives them a line of their own, so one long
// name cannot push every detail to the right.
constexpr std::size_t kLarguraMaximaAssunto = 34;

// Counts characters rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx). "Situação"
// has 10 bytes but counts as 8, so accented text still lines up.
std::size_t Largura(const std::string& utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Text as wide as the column or wider still gets one space, so neighbouring columns never touch.
std::string Preencher(const std::string& texto, std::size_t largura) {
  const std::size_t w = Largura(texto);
  return texto + std::string(w < largura ? largura - w : 1, ' ');
}

const char* Situacao(CheckStatus s) {
  switch (s) {
    case CheckStatus::kOk: return "OK";
    case CheckStatus::kWarning: return "AVISO";
    case CheckStatus::kFailure: return "FALHA";
  }
  // Reached only for a value outside the enumerators; Preencher builds a string from the result,
  // so it must not be null.
  return "?";
}

// Works in two passes, because the column width must be known before the first row is printed. The
// heading sets the minimum of 11 characters and the cap a maximum of 34; the gap of two makes that
// 13 to 36.
void Tabela(const std::vector<CheckResult>& linhas) {
  std::size_t largura = Largura("Verificação");
  for (const CheckResult& l : linhas) {
    if (Largura(l.subject) <= kLarguraMaximaAssunto) largura = std::max(largura, Largura(l.subject));
  }
  largura += 2;
  const std::string recuo_detalhe(kLarguraSituacao + largura, ' ');
  const std::string recuo_acao(kLarguraSituacao, ' ');
  std::cout << Preencher("Situação", kLarguraSituacao) << Preencher("Verificação", largura) << "Detalhe\n";
  for (const CheckResult& l : linhas) {
    std::cout << Preencher(Situacao(l.status), kLarguraSituacao);
    bool primeira = true;
    // largura - 2 is the widest subject admitted in the first pass, so this holds just for those
    // over the cap. Their detail then starts on the next line, indented like a continuation.
    if (Largura(l.subject) > largura - 2) {
      std::cout << l.subject << "\n";
      primeira = false;
    } else {
      std::cout << Preencher(l.subject, largura);
    }
    std::size_t inicio = 0;
    // The body runs at least once, so an empty detail still ends its row. For "a\nb", "a" follows
    // the subject and "b" goes below it, under the detail column.
    do {
      const std::size_t fim = l.detail.find('\n', inicio);
      if (!primeira) std::cout << recuo_detalhe;
      std::cout << l.detail.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio) << "\n";
      primeira = false;
      inicio = fim == std::string::npos ? fim : fim + 1;
    } while (inicio != std::string::npos);
    if (l.status != CheckStatus::kOk && !l.remedy.empty()) {
      std::cout << recuo_acao << "o que fazer: " << l.remedy << "\n";
    }
  }
}

}  // namespace

int RunDoctor(const std::vector<std::string>& args) {
  std::vector<std::filesystem::path> perfis;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--perfil-chromium" && i + 1 < args.size() && !args[i + 1].empty()) {
      perfis.emplace_back(args[++i]);
    } else {
      std::cerr << kUso;
      return 2;
    }
  }
  // Problems of single sources are in the table; the program's logger would
  // print them to stderr as well.
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("doctor", std::make_shared<spdlog::sinks::null_sink_mt>()));

  // Rows appear in the table in the order they are added here, and the exit code is counted from
  // them.
  std::vector<CheckResult> linhas;
  // Each check reports its own problems; one that raises anyway still lets
  // the others run.
  auto rodar = [&linhas](const char* assunto, auto verificar) {
    try {
      for (CheckResult& r : verificar()) linhas.push_back(std::move(r));
    } catch (const std::exception& e) {
      // The exception becomes a failure row, so it also turns the exit code to 1.
      linhas.push_back({assunto, CheckStatus::kFailure, e.what(), "relate este erro ao suporte"});
    }
  };
  using Linhas = std::vector<CheckResult>;
  rodar("Configurações", [] { return Linhas{CheckSettings()}; });
  rodar("Programa", [] { return Linhas{CheckProgram()}; });
  rodar("Pastas", [] { return CheckWritableFolders(); });
  rodar("Schemas", [] { return CheckSchemas(); });
  // The eSocial check runs once but fills two places: its first row is shown here, and the server
  // rows wait in this vector until the certificate and HR rows are in.
  Linhas servidores_esocial;
  rodar("Tabela de endereços do eSocial", [&servidores_esocial] {
    Linhas esocial = CheckEsocialEndpoints(kLimiteRede);
    // Without this return, begin() + 1 below would step past the end of an empty vector.
    if (esocial.empty()) return esocial;
    Linhas tabela(std::make_move_iterator(esocial.begin()), std::make_move_iterator(esocial.begin() + 1));
    servidores_esocial.assign(std::make_move_iterator(esocial.begin() + 1), std::make_move_iterator(esocial.end()));
    return tabela;
  });
  rodar("Certificados", [] { return CheckCertificateSources(kDiasAvisoVencimento); });
  rodar("Servidor de RH", [] { return Linhas{CheckHrServer(kLimiteRede)}; });
  for (CheckResult& r : servidores_esocial) linhas.push_back(std::move(r));
  rodar("Navegadores", [&perfis] {
    ExtensionIds ids;
    // On a settings error ids stays empty and the browser check still runs. Letting the exception
    // out would replace all its rows with one failure row.
    try {
      ids = SplitExtensionIds(settings::GetList(settings::kExtensionIds));
    } catch (const SettingsError&) {
      // Reported with the settings; the manifests are checked on their own.
    }
    return CheckBrowserRegistrations(perfis, ids);
  });

  std::cout << "native.app.orvo " << kProtocolVersion << ": verificação da instalação\n\n";
  Tabela(linhas);
  const auto falhas = std::count_if(linhas.begin(), linhas.end(),
                                    [](const CheckResult& r) { return r.status == CheckStatus::kFailure; });
  const auto avisos = std::count_if(linhas.begin(), linhas.end(),
                                    [](const CheckResult& r) { return r.status == CheckStatus::kWarning; });
  std::cout << "\n";
  if (falhas == 0 && avisos == 0) {
    std::cout << "Tudo certo.\n";
  } else {
    // Only 1 takes the singular: no failure and one warning give "0 falhas, 1 aviso."
    std::cout << falhas << (falhas == 1 ? " falha, " : " falhas, ") << avisos
              << (avisos == 1 ? " aviso.\n" : " avisos.\n");
  }
  return falhas == 0 ? 0 : 1;
}

}  // namespace orvo
