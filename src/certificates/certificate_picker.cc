#include "certificates/certificate_picker.h"

#include "certificates/certificado_x509.h"
#include "certificates/certificate_holder.h"
#include "certificates/certificate_settings.h"
#include "certificates/dados_certificado.h"
#include "certificates/dialog.h"
#include "platform/date_time.h"
#include "platform/settings.h"
#include "util/engine_exception.h"
#include "util/text_util.h"

namespace orvo {

std::vector<std::string> PickerArguments(const std::vector<StoreEntry>& entries) {
  std::vector<std::string> args = {
      "--list",
      "--title=Selecione um Certificado",
      "--text=Selecione o Certificado que deseja utilizar:",
      "--column=Chave",
      "--column=Emitido para",
      "--column=CNPJ/CPF",
      "--column=Origem",
      "--column=Emitido por",
      "--column=Data de validade",
      "--column=Nome amigável",
      "--hide-column=1",
      "--print-column=1",
      "--ok-label=Selecionar",
      "--cancel-label=Cancelar",
      "--width=1100",
      "--height=360",
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const StoreEntry& e = entries[i];
    args.push_back(std::to_string(i + 1) + ":" + e.numero_serie);
    if (e.certificate == nullptr) {
      // A file that encrypts its certificate: read once the user picks it.
      args.insert(args.end(), {"(protegido por senha: escolha para abrir)", "", e.origem, "", "", e.friendly_name});
      continue;
    }
    DadosCertificado dados;
    PreencherDadosCertificado(e.certificate.get(), dados);
    args.push_back(HolderName(e.certificate.get()));
    args.push_back(dados.CNPJ());
    args.push_back(e.origem);
    args.push_back(dados.Certificadora().empty() ? dados.IssuerName() : dados.Certificadora());
    args.push_back(ShortDatePtBr(dados.DataVenc()));
    args.push_back(e.friendly_name);
  }
  return args;
}

std::string PickCertificate(const std::vector<StoreEntry>& entries) {
  std::vector<std::string> argv = {settings::GetOr(settings::kPicker, "zenity")};
  std::vector<std::string> args = PickerArguments(entries);
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = RunDialog(argv, "a seleção de certificados");
  // zenity: 0 chosen, 1 cancelled or closed; anything else is a failure.
  if (r.exit_code == 1) return {};
  if (r.exit_code != 0) {
    throw EngineException("Não foi possível exibir a seleção de certificados (código " + std::to_string(r.exit_code) +
                          "): " + std::string(TrimBlanks(r.err)));
  }
  std::string chosen(TrimBlanks(r.out.view()));
  // A row's value is one key; a picker that prints more keeps the first.
  if (std::size_t bar = chosen.find('|'); bar != std::string::npos) chosen.resize(bar);
  return chosen;
}

}  // namespace orvo
