// `native.app.orvo certificados [--json]`: what the certificate picker would
// offer, in the order ORVO_CERT_SERIAL searches it, with the details support
// needs to tell certificates apart and where each one lives.
#include "host/cli_certificados.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "certificates/certificado_x509.h"
#include "certificates/certificate_store.h"
#include "certificates/dados_certificado.h"
#include "platform/date_time.h"

namespace orvo {
namespace {

constexpr const char* kUso = "uso: native.app.orvo certificados [--json]\n";

// One listed certificate. The entry is borrowed from the store's list, so the CertificateStore
// must outlive the row; dados holds no certificate details when the entry's certificate is null.
struct Linha {
  DadosCertificado dados;
  const StoreEntry* entry;
};

std::string TipoTexto(SSLTipoCertificado t) {
  switch (t) {
    case SSLTipoCertificado::tpcA1: return "A1";
    case SSLTipoCertificado::tpcA3: return "A3";
    case SSLTipoCertificado::tpcDesconhecido: break;
  }
  return "?";
}

// Three states: an empty optional means it is not known whether there is a private key, which is
// shown differently from a known absence.
std::string ChaveTexto(const std::optional<bool>& chave) {
  if (!chave) return "?";
  return *chave ? "sim" : "não";
}

std::string DataHora(DateTime dt) { return ShortDatePtBr(dt) + " " + LongTimePtBr(dt); }

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "Série" measures 5
// although it takes 6 bytes. Padding by byte count would shift the columns after accented text.
std::size_t Largura(const std::string& utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void Tabela(const std::vector<Linha>& linhas) {
  const std::vector<std::string> titulos = {"Série",      "Titular", "CNPJ/CPF",      "Emissor", "Válido de",
                                            "Válido até", "Tipo",    "Chave privada", "Origem"};
  std::vector<std::vector<std::string>> celulas;
  for (const Linha& l : linhas) {
    // Without a certificate only the entry's own type and origin can be shown. The row still needs
    // nine cells in the order of titulos, because cells are matched to titles and widths by index.
    if (l.entry->certificate == nullptr) {
      celulas.push_back({"?", "(protegido por senha: lido quando escolhido no seletor)", "", "", "", "",
                         TipoTexto(l.entry->tipo), "?", l.entry->origin});
      continue;
    }
    celulas.push_back({l.dados.NumeroSerie(), l.dados.SubjectName(), l.dados.CNPJ(), l.dados.IssuerName(),
                       DataHora(l.dados.DataInicioValidade()), DataHora(l.dados.DataVenc()), TipoTexto(l.entry->tipo),
                       ChaveTexto(l.entry->has_private_key), l.entry->origin});
  }
  std::vector<std::size_t> larguras;
  // Widths start from the titles, so a column is never narrower than its heading, even with no
  // rows.
  for (const std::string& t : titulos) larguras.push_back(Largura(t));
  for (const auto& linha : celulas) {
    for (std::size_t i = 0; i < linha.size(); ++i) larguras[i] = std::max(larguras[i], Largura(linha[i]));
  }
  auto imprimir = [&](const std::vector<std::string>& linha) {
    for (std::size_t i = 0; i < linha.size(); ++i) {
      std::cout << linha[i];
      // Pads to the column width plus a gap of two: "A1" under "Tipo" gets 4 - 2 + 2 = 4 spaces.
      // The subtraction cannot wrap below zero, since each width is the maximum over its column.
      // The last column gets no trailing spaces.
      if (i + 1 < linha.size()) std::cout << std::string(larguras[i] - Largura(linha[i]) + 2, ' ');
    }
    std::cout << "\n";
  };
  imprimir(titulos);
  for (const auto& linha : celulas) imprimir(linha);
  if (celulas.empty()) std::cout << "(nenhum certificado encontrado)\n";
}

void Json(const std::vector<Linha>& linhas) {
  nlohmann::json lista = nlohmann::json::array();
  for (const Linha& l : linhas) {
    // Stays JSON null when the presence of a key is unknown, so a reader can tell that from false.
    nlohmann::json chave = nullptr;
    if (l.entry->has_private_key) chave = *l.entry->has_private_key;
    // An unread entry has a shorter object, without subject, dates or chave_privada; readers
    // should test "lido" before using those keys.
    if (l.entry->certificate == nullptr) {
      lista.push_back({{"numero_serie", nullptr},
                       {"lido", false},
                       {"tipo", TipoTexto(l.entry->tipo)},
                       {"nome_amigavel", l.entry->friendly_name},
                       {"origem", l.entry->origin},
                       {"origem_curta", l.entry->origem}});
      continue;
    }
    // In the date patterns mm is the month and nn the minutes, and the quoted T is literal text,
    // giving the shape 2024-03-01T09:05:00.
    lista.push_back({{"numero_serie", l.dados.NumeroSerie()},
                     {"subject", l.dados.SubjectName()},
                     {"razao_social", l.dados.RazaoSocial()},
                     {"cnpj", l.dados.CNPJ()},
                     {"issuer", l.dados.IssuerName()},
                     {"certificadora", l.dados.Certificadora()},
                     {"valido_de", FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", l.dados.DataInicioValidade())},
                     {"valido_ate", FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", l.dados.DataVenc())},
                     {"tipo", TipoTexto(l.entry->tipo)},
                     {"chave_privada", chave},
                     {"thumbprint", l.dados.ThumbPrint()},
                     {"nome_amigavel", l.entry->friendly_name},
                     {"lido", true},
                     {"origem", l.entry->origin},
                     {"origem_curta", l.entry->origem}});
  }
  // The whole text is built before anything is written, so if dump throws, as it does on invalid
  // UTF-8, stdout stays empty and RunCertificados reports the error. An empty list prints as [].
  std::cout << lista.dump(2) << "\n";
}

}  // namespace

// Collects the rows once and passes them to either Json or Tabela. Returns 0 after a listing, even
// an empty one, and 2 for an unknown argument or an exception.
int RunCertificados(const std::vector<std::string>& args) {
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else {
      std::cerr << kUso;
      return 2;
    }
  }
  // Problems are printed below; the program's default logger would write
  // them to stdout, into the listing.
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("certificados", std::make_shared<spdlog::sinks::null_sink_mt>()));
  try {
    CertificateStore store;
    // A reference into the store, to whose elements the rows point; store is declared in the same
    // block so that it lives until the output is done.
    const std::vector<StoreEntry>& entries = store.List();
    std::vector<Linha> linhas;
    for (const StoreEntry& e : entries) {
      Linha l{{}, &e};
      // Skipped for a null certificate, which leaves dados at its defaults. The type is set
      // afterwards in both cases, so the one recorded in the store entry is the one that stands.
      if (e.certificate != nullptr) PreencherDadosCertificado(e.certificate.get(), l.dados);
      l.dados.SetTipo(e.tipo);
      linhas.push_back(std::move(l));
    }
    // Warnings go to stderr, which keeps stdout parseable as a single JSON document.
    for (const std::string& aviso : store.Warnings()) std::cerr << "aviso: " << aviso << "\n";
    if (json) {
      Json(linhas);
    } else {
      Tabela(linhas);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "erro: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace orvo
