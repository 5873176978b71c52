/*
 * Lets the user choose a certificate in an external list dialog and returns the chosen serial.
 * PickerArguments lays out the columns and then the cells, row by row; PickCertificate puts the
 * program name in front, runs it through RunDialog and interprets the exit code and output. The
 * hidden first column carries the serial, the only column printed back.
 */
#include "security/certificate_picker.h"

#include "platform/date_time.h"
#include "platform/settings.h"
#include "security/certificado_x509.h"
#include "security/certificate_settings.h"
#include "security/dados_certificado.h"
#include "security/dialog.h"
#include "util/engine_exception.h"
#include "util/text_util.h"

namespace orvo {

std::vector<std::string> PickerArguments(const std::vector<StoreEntry>& entries) {
  std::vector<std::string> args = {
      "--list",
      "--title=Selecione um Certificado",
      "--text=Selecione o Certificado que deseja utilizar:",
      "--column=Série",
      "--column=Emitido para",
      "--column=CNPJ/CPF",
      "--column=Emitido por",
      "--column=Data de validade",
      "--column=Nome amigável",
      "--hide-column=1",
      "--print-column=1",
      "--width=900",
      "--height=360",
  };
  // zenity cuts the flat list into rows by counting columns, so each entry must push exactly six
  // cells in the order declared above. Empty values are pushed too, or the cells after them would
  // shift.
  for (const StoreEntry& e : entries) {
    DadosCertificado dados;
    PreencherDadosCertificado(e.certificate.get(), dados);
    std::string issued_to = dados.RazaoSocial();
    if (issued_to.empty()) issued_to = NomeComum(e.certificate.get());
    if (issued_to.empty()) issued_to = dados.SubjectName();
    args.push_back(e.numero_serie);
    args.push_back(issued_to);
    args.push_back(dados.CNPJ());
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
    throw EngineException("Não foi possível exibir a seleção de certificados (código " +
                          std::to_string(r.exit_code) + "): " + std::string(TrimBlanks(r.err)));
  }
  // Removes the line end after the printed value; "0A1B|0A1B" is then cut to "0A1B". Exit code 0
  // with blank output gives an empty string, the same as a cancelled dialog.
  std::string chosen(TrimBlanks(r.out.view()));
  // A row's value is one serial; a picker that prints more keeps the first.
  if (std::size_t bar = chosen.find('|'); bar != std::string::npos) chosen.resize(bar);
  return chosen;
}

}  // namespace orvo
