/*
 * Holds the certificate choice (serial number, PFX file, PFX bytes or URL, and password) and
 * passes certificate and hash work on to the crypt object selected by SetSSLCryptLib. Setting a
 * source clears competing ones and unloads the certificate, and a later operation that needs one
 * loads it again. The certificate field getters load on demand through LoadIfNeededForField. The
 * CalcHash and ValidarHash overloads end in their istream forms, which refuse empty input before
 * the crypt object sees it. That object refers back to this one for the serial, password and PFX
 * bytes.
 */
#include "security/doc_ssl.h"

#include <fstream>
#include <sstream>

#include "certificates/documento_fiscal.h"
#include "certificates/numero_serie.h"
#include "platform/path_text.h"
#include "security/digest.h"
#include "security/doc_openssl_crypt.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

// Replace stores value in field and tells whether it changed to a non-empty
// value, after which the caller clears the competing sources and unloads.
bool Replace(std::string& field, std::string_view value) {
  if (value == field) return false;
  field = value;
  // Emptying a source gives false, so the setters then leave the other sources and a loaded
  // certificate alone.
  return !field.empty();
}

std::string JoinLines(const std::vector<std::string>& linhas) {
  std::string text;
  for (const std::string& l : linhas) {
    // Every line gets CRLF, the last one too: {"a", "b"} becomes 6 bytes, and the hash depends on
    // it. An empty list gives empty text, which CalcHash refuses.
    text += l;
    text += "\r\n";
  }
  return text;
}

}  // namespace

DocSSL::DocSSL() : ssl_crypt_class_(std::make_unique<DocSSLCryptClass>(*this)) {}

DocSSL::~DocSSL() {
  // Done while the other members are still alive, since the crypt object refers back to this one.
  if (ssl_crypt_class_) ssl_crypt_class_->DescarregarCertificado();
}

void DocSSL::SetSSLCryptLib(SSLCryptLib lib) {
  if (lib == ssl_crypt_lib_) return;
  // The new object is built before the old one is touched, so an unsupported library throws with
  // the current one and its certificate intact.
  std::unique_ptr<DocSSLCryptClass> novo;
  switch (lib) {
    case SSLCryptLib::cryNone: novo = std::make_unique<DocSSLCryptClass>(*this); break;
    case SSLCryptLib::cryOpenSSL: novo = std::make_unique<DocOpenSSLCrypt>(*this); break;
    case SSLCryptLib::cryCapicom:
    case SSLCryptLib::cryWinCrypt: throw EngineException("SSLCryptLib não suportada nesta plataforma; use cryOpenSSL");
  }
  ssl_crypt_class_->DescarregarCertificado();
  ssl_crypt_class_ = std::move(novo);
  ssl_crypt_lib_ = lib;
}

void DocSSL::UnloadIfLoaded() {
  if (ssl_crypt_class_->CertificadoLido()) DescarregarCertificado();
}

void DocSSL::SetNumeroSerie(std::string_view value) {
  if (value == numero_serie_) return;
  numero_serie_ = NormalizarNumeroSerie(value);
  if (numero_serie_.empty()) return;
  arquivo_pfx_.clear();
  dados_pfx_.clear();
  url_pfx_.clear();
  UnloadIfLoaded();
}

void DocSSL::SetArquivoPFX(std::string_view value) {
  if (!Replace(arquivo_pfx_, value)) return;
  numero_serie_.clear();
  dados_pfx_.clear();
  UnloadIfLoaded();
}

void DocSSL::SetDadosPFX(std::string_view value) {
  if (!Replace(dados_pfx_, value)) return;
  arquivo_pfx_.clear();
  url_pfx_.clear();
  numero_serie_.clear();
  UnloadIfLoaded();
}

void DocSSL::SetURLPFX(std::string_view value) {
  if (!Replace(url_pfx_, value)) return;
  numero_serie_.clear();
  dados_pfx_.clear();
  UnloadIfLoaded();
}

void DocSSL::SetSenha(std::string_view value) {
  if (value == senha_.view()) return;
  // The password takes part in opening the key, so a change, even to empty text, unloads the
  // certificate and the next load uses the new value.
  senha_ = SecureString(std::string(value));
  UnloadIfLoaded();
}

std::string DocSSL::SelecionarCertificado() { return ssl_crypt_class_->SelecionarCertificado(); }

void DocSSL::CarregarCertificado() { ssl_crypt_class_->CarregarCertificado(); }

void DocSSL::CarregarCertificadoSeNecessario() {
  if (!ssl_crypt_class_->CertificadoLido()) CarregarCertificado();
}

void DocSSL::DescarregarCertificado() {
  if (ssl_crypt_class_) ssl_crypt_class_->DescarregarCertificado();
}

void DocSSL::LerCertificadosStore() { ssl_crypt_class_->LerCertificadosStore(); }

bool DocSSL::CarregarCertificadoPublico(std::string_view dados_x509_base64) {
  return ssl_crypt_class_->CarregarCertificadoPublico(dados_x509_base64);
}

void DocSSL::ValidarCNPJCertificado(std::string_view cnpj_documento) {
  // Punctuation is removed first, so a full CNPJ has 14 characters. When either side has another
  // length, such as an 11-digit CPF or nothing, no comparison is made.
  const std::string documento = SomenteAlfanumericos(cnpj_documento);
  const std::string certificado = SomenteAlfanumericos(CertCNPJ());
  if (documento.size() != 14 || certificado.size() != 14) return;
  if (std::string erro = ValidarCNPJ(documento); !erro.empty()) throw EngineException("Erro CNPJ Documento: " + erro);
  // The first 8 characters identify the company and the next 4 the branch, so a certificate of
  // 11222333/0001 is accepted for a document of 11222333/0002.
  if (documento.substr(0, 8) != certificado.substr(0, 8)) {
    throw EngineException("O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
  }
}

bool DocSSL::CertificadoLido() const { return ssl_crypt_class_->CertificadoLido(); }

X509* DocSSL::CertificadoX509() {
  CarregarCertificadoSeNecessario();
  return ssl_crypt_class_->CertificadoX509();
}

EVP_PKEY* DocSSL::ChavePrivada() {
  CarregarCertificadoSeNecessario();
  return ssl_crypt_class_->ChavePrivada();
}

std::unique_ptr<DocSSL> DocSSL::CopiaParaAssinar() {
  if (antes_de_assinar_ || !ssl_crypt_class_->ChaveAbertaEmSoftware()) return nullptr;
  auto copia = std::make_unique<DocSSL>();
  // Comes before AdotarChaveAberta, which needs a crypt object of the same kind as the source. The
  // password is not copied, as the key is already open.
  copia->SetSSLCryptLib(ssl_crypt_lib_);
  copia->SetSSLXmlSignLib(ssl_xml_sign_lib_);
  copia->SetSSLDgst(ssl_dgst_);
  copia->numero_serie_ = numero_serie_;
  if (!copia->ssl_crypt_class_->AdotarChaveAberta(*ssl_crypt_class_)) return nullptr;
  return copia;
}

std::string DocSSL::CertPFXData() { return ssl_crypt_class_->CertPFXData(); }

std::string DocSSL::Versao() { return ssl_crypt_class_->Versao(); }

void DocSSL::LoadIfNeededForField() {
  // Data already filled in is used as it is, and a loaded certificate whose serial is empty is not
  // loaded again at each getter call.
  if (DadosCertificado().NumeroSerie().empty() && !CertificadoLido()) CarregarCertificado();
}

std::string DocSSL::CertNumeroSerie() {
  LoadIfNeededForField();
  return DadosCertificado().NumeroSerie();
}
DateTime DocSSL::CertDataVenc() {
  LoadIfNeededForField();
  return DadosCertificado().DataVenc();
}
std::string DocSSL::CertCertificadora() {
  LoadIfNeededForField();
  return DadosCertificado().Certificadora();
}
std::string DocSSL::CertIssuerName() {
  LoadIfNeededForField();
  return DadosCertificado().IssuerName();
}
std::string DocSSL::CertSubjectName() {
  LoadIfNeededForField();
  return DadosCertificado().SubjectName();
}
std::string DocSSL::CertRazaoSocial() {
  LoadIfNeededForField();
  return DadosCertificado().RazaoSocial();
}
std::string DocSSL::CertCNPJ() {
  LoadIfNeededForField();
  return DadosCertificado().CNPJ();
}
SSLTipoCertificado DocSSL::CertTipo() {
  LoadIfNeededForField();
  return DadosCertificado().Tipo();
}

std::string DocSSL::CalcHash(std::istream& stream, SSLDgst digest, SSLHashOutput saida, bool assina) {
  if (!stream) throw EngineException("Stream inválido");
  // StreamSize gives -1 for a stream that cannot seek, so that is refused here as well. It also
  // rewinds, so the hash covers the stream from its start whatever the caller's position.
  if (StreamSize(stream) <= 0) throw EngineException("Stream vazio");
  return FormatHash(ssl_crypt_class_->CalcHash(stream, digest, assina), saida);
}

std::string DocSSL::CalcHash(std::string_view bytes, SSLDgst digest, SSLHashOutput saida, bool assina) {
  ViewStreamBuf buf(bytes);
  std::istream in(&buf);
  return CalcHash(in, digest, saida, assina);
}

std::string DocSSL::CalcHash(const std::vector<std::string>& linhas, SSLDgst digest, SSLHashOutput saida, bool assina) {
  // The joined text is a temporary that lives to the end of this full expression, which covers the
  // whole call. A view kept longer would dangle.
  return CalcHash(std::string_view(JoinLines(linhas)), digest, saida, assina);
}

std::string DocSSL::CalcHashArquivo(const std::string& nome_arquivo, SSLDgst digest, SSLHashOutput saida, bool assina) {
  // Binary mode hashes the file's bytes as stored, with no line-end conversion.
  std::ifstream in(PathFromUtf8(nome_arquivo), std::ios::binary);
  if (!in) throw EngineException("Arquivo: " + nome_arquivo + " não encontrado");
  return CalcHash(in, digest, saida, assina);
}

bool DocSSL::ValidarHash(std::istream& stream, SSLDgst digest, std::string_view hash, bool assinado) {
  if (!stream) throw EngineException("Stream inválido");
  if (StreamSize(stream) <= 0) throw EngineException("Stream vazio");
  if (hash.empty()) throw EngineException("Hash vazio");
  // hash is taken as raw bytes, not as hex or Base64 text: FormatHash plays no part on this path.
  return ssl_crypt_class_->ValidarHash(stream, digest, hash, assinado);
}

bool DocSSL::ValidarHash(std::string_view bytes, SSLDgst digest, std::string_view hash, bool assinado) {
  ViewStreamBuf buf(bytes);
  std::istream in(&buf);
  return ValidarHash(in, digest, hash, assinado);
}

bool DocSSL::ValidarHash(const std::vector<std::string>& linhas, SSLDgst digest, std::string_view hash, bool assinado) {
  return ValidarHash(std::string_view(JoinLines(linhas)), digest, hash, assinado);
}

}  // namespace orvo
