/*
 * Runs the loading sequence common to the crypt implementations and supplies defaults that refuse,
 * return nothing or do nothing. CarregarCertificado picks one source; the file and URL loaders
 * reduce theirs to PFX bytes in the owner's DadosPFX and hand them to the virtual
 * CarregarCertificadoDeDadosPFX, so an implementation that overrides it gets both. The loaded flag
 * stays off until the record has been read, which keeps the owner's setters from unloading a
 * certificate in mid-load.
 */
#include "security/doc_ssl_crypt_class.h"

#include <filesystem>

#include "platform/date_time.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"
#include "security/doc_ssl.h"
#include "util/engine_exception.h"

namespace orvo {

// The owner may still be under construction here, so its settings must not be read.
DocSSLCryptClass::DocSSLCryptClass(DocSSL& owner) : ssl_(owner) {}

DocSSLCryptClass::~DocSSLCryptClass() = default;

void DocSSLCryptClass::NaoSuportado(const char* op) const {
  throw EngineException(std::string("\"") + op + "\" não suportado em: " + ClassName());
}

X509* DocSSLCryptClass::CertificadoX509() { return nullptr; }
EVP_PKEY* DocSSLCryptClass::ChavePrivada() { return nullptr; }
bool DocSSLCryptClass::AdotarChaveAberta(DocSSLCryptClass&) { return false; }
std::string DocSSLCryptClass::CertPFXData() { return ssl_.DadosPFX(); }

void DocSSLCryptClass::CarregarCertificadoDeArquivoPFX() {
  const std::string path = ssl_.ArquivoPFX();
  std::error_code ec;
  const std::filesystem::path file = PathFromUtf8(path);
  if (!std::filesystem::is_regular_file(file, ec)) throw EngineException("Arquivo: " + path + " não encontrado");
  const std::optional<std::string> dados = ReadWholeFile(file);
  if (!dados) throw EngineException("Arquivo: " + path + " não encontrado");
  // This also clears ArquivoPFX and URLPFX in the owner when the content is new, so a later load
  // takes the bytes from memory and does not reread the file.
  ssl_.SetDadosPFX(*dados);
  CarregarCertificadoDeDadosPFX();
}

void DocSSLCryptClass::CarregarCertificadoDeURLPFX() {
  const DocSSL::PFXDownloader& download = ssl_.GetPFXDownloader();
  // Tested before the local file, so a URL source needs a downloader even when the file would do.
  if (!download) NaoSuportado("CarregarCertificadoDeURLPFX");
  // Both settings are copied because SetDadosPFX clears them during the load.
  const std::string url = ssl_.URLPFX();
  const std::string arquivo = ssl_.ArquivoPFX();
  std::error_code ec;
  std::string cnpj_do_arquivo;
  bool lido_do_arquivo = false;
  if (!arquivo.empty() && std::filesystem::is_regular_file(PathFromUtf8(arquivo), ec)) {
    CarregarCertificadoDeArquivoPFX();  // moves the file into DadosPFX
    LerDadosCertificadoCarregado();
    lido_do_arquivo = true;
    cnpj_do_arquivo = dados_certificado_.CNPJ();
    // With 16 days left the local file is used; with 15 or fewer, or once expired, a new download
    // is made unless the file was written today. That exception limits repeated downloads when the
    // server still offers the expiring certificate.
    const double dias_restantes = DatePart(dados_certificado_.DataVenc()) - DatePart(Now());
    const auto modificado = std::filesystem::last_write_time(PathFromUtf8(arquivo), ec);
    // If the file time cannot be read, the file does not count as today's.
    const bool arquivo_de_hoje =
        !ec && DatePart(FromSystemTime(std::chrono::file_clock::to_sys(modificado))) == DatePart(Now());
    if (dias_restantes > 15 || arquivo_de_hoje) {
      // Restored directly in the fields, since SetURLPFX would clear the DadosPFX just loaded.
      // With the URL back in place, the next load takes this path again.
      ssl_.url_pfx_ = url;
      ssl_.arquivo_pfx_ = arquivo;
      return;
    }
    // Drops the file's certificate and record before the download; its CNPJ was copied above for
    // the comparison below.
    DescarregarCertificado();
  }
  std::string body;
  const int status = download(url, body);
  // Only 200, 201 and 202 are accepted; a 204, for instance, raises.
  if (status < 200 || status > 202) {
    throw EngineException("Http erro " + std::to_string(status) + ", baixando Certificado de " + url);
  }
  if (body.empty()) throw EngineException("Certificado obtido de " + url + " é inválido");
  ssl_.SetDadosPFX(body);
  try {
    CarregarCertificadoDeDadosPFX();
    LerDadosCertificadoCarregado();
  } catch (const EngineException&) {
    throw EngineException("Certificado obtido de " + url + " é inválido");
  }
  // Renewal must not switch to another holder. Without a local file there is nothing to compare,
  // so a first download is accepted with whatever CNPJ it has.
  if (lido_do_arquivo && dados_certificado_.CNPJ() != cnpj_do_arquivo) {
    throw EngineException("CNPJ do Certificado obtido de " + url + " é diferente do CNPJ atual");
  }
  // The certificate is loaded from the downloaded bytes; the file only spares
  // the next run a download, and a missing one is downloaded again then.
  if (!arquivo.empty()) (void)WriteWholeFile(PathFromUtf8(arquivo), body);
  ssl_.url_pfx_ = url;
  ssl_.arquivo_pfx_ = arquivo;
}

void DocSSLCryptClass::CarregarCertificadoDeDadosPFX() {
  throw EngineException("\"CarregarCertificadoDeDadosPFX\" não implementado em: " + ClassName());
}

void DocSSLCryptClass::CarregarCertificadoDeNumeroSerie() { NaoSuportado("CarregarCertificadoDeNumeroSerie"); }

// Empty rather than refusing, because CarregarCertificado calls it after every source.
void DocSSLCryptClass::LerDadosCertificadoCarregado() {}

void DocSSLCryptClass::Clear() {
  dados_certificado_.Clear();
  lista_certificados_.Clear();
}

std::string DocSSLCryptClass::Versao() { return {}; }

// NaoSuportado is declared noreturn, which is why this and the similar refusals have no return
// value.
std::string DocSSLCryptClass::CalcHash(std::istream&, SSLDgst, bool) { NaoSuportado("CalcHash"); }

bool DocSSLCryptClass::ValidarHash(std::istream&, SSLDgst, std::string_view, bool) { NaoSuportado("ValidarHash"); }

// The store listing goes along with the record, so it must be read again after an unload or a new
// load.
void DocSSLCryptClass::DescarregarCertificado() {
  Clear();
  certificado_lido_ = false;
}

std::string DocSSLCryptClass::SelecionarCertificado() { NaoSuportado("SelecionarCertificado"); }

void DocSSLCryptClass::LerCertificadosStore() { NaoSuportado("LerCertificadosStore"); }

bool DocSSLCryptClass::CarregarCertificadoPublico(std::string_view) { NaoSuportado("CarregarCertificadoPublico"); }

void DocSSLCryptClass::CarregarCertificado() {
  DescarregarCertificado();
  Clear();
  try {
    if (!ssl_.URLPFX().empty()) {
      CarregarCertificadoDeURLPFX();
    } else if (!ssl_.DadosPFX().empty()) {
      CarregarCertificadoDeDadosPFX();
    } else if (!ssl_.ArquivoPFX().empty()) {
      CarregarCertificadoDeArquivoPFX();
    } else if (!ssl_.NumeroSerie().empty()) {
      CarregarCertificadoDeNumeroSerie();
    } else {
      throw EngineException("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
    }
    LerDadosCertificadoCarregado();
  } catch (...) {
    // Covers exceptions of every type, since a loader may fail after the certificate is already
    // held, for example while its record is read. The original exception is passed on.
    DescarregarCertificado();
    throw;
  }
  certificado_lido_ = true;
}

}  // namespace orvo
