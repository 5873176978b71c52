#include "esocial/configuracoes_esocial.h"

#include <filesystem>

#include "certificates/documento_fiscal.h"
#include "certificates/numero_serie.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "util/text_util.h"

namespace orvo {
namespace {

// The cast is needed where the native path character is wide, as on Windows.
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

struct Preset {
  SSLLib lib;
  SSLCryptLib crypt;
  SSLHttpLib http;
  DocSSL::SSLXmlSignLib xml_sign;
};

// On this platform the OpenSSL preset signs with the libxml2 signer.
constexpr Preset kPresets[] = {
    {SSLLib::libNone, SSLCryptLib::cryNone, SSLHttpLib::httpNone, DocSSL::SSLXmlSignLib::xsNone},
    {SSLLib::libOpenSSL, SSLCryptLib::cryOpenSSL, SSLHttpLib::httpOpenSSL, DocSSL::SSLXmlSignLib::xsLibXml2},
    {SSLLib::libWinCrypt, SSLCryptLib::cryWinCrypt, SSLHttpLib::httpWinHttp, DocSSL::SSLXmlSignLib::xsLibXml2},
};

}  // namespace

// An empty path becomes the separator alone, so callers supply their default before calling this.
std::string IncludeTrailingSeparator(std::string path) {
  if (path.empty() || path.back() != kSeparator) path += kSeparator;
  return path;
}

// A value with no row in kPresets, such as libCapicom or libCustom, is stored alone and leaves the
// three libraries as they were.
void GeralConfeSocial::SetSSLLib(SSLLib lib) {
  for (const Preset& p : kPresets) {
    if (p.lib != lib) continue;
    // While this is set, the three setters skip RecomputeSSLLib, which would otherwise judge a
    // half-applied combination.
    applying_preset_ = true;
    try {
      SetSSLCryptLib(p.crypt);
      SetSSLHttpLib(p.http);
      SetSSLXmlSignLib(p.xml_sign);
    } catch (...) {
      // Without this reset, later calls to the single setters would stop updating ssl_lib_.
      applying_preset_ = false;
      throw;
    }
    applying_preset_ = false;
    break;
  }
  ssl_lib_ = lib;
}

void GeralConfeSocial::SetSSLCryptLib(SSLCryptLib lib) {
  // The facade is told first, so if it throws, the stored value stays unchanged.
  owner_.SSL().SetSSLCryptLib(lib);
  ssl_crypt_lib_ = lib;
  if (!applying_preset_) RecomputeSSLLib();
}

void GeralConfeSocial::SetSSLHttpLib(SSLHttpLib lib) {
  ssl_http_lib_ = lib;
  if (!applying_preset_) RecomputeSSLLib();
}

void GeralConfeSocial::SetSSLXmlSignLib(DocSSL::SSLXmlSignLib lib) {
  owner_.SSL().SetSSLXmlSignLib(lib);
  ssl_xml_sign_lib_ = lib;
  if (!applying_preset_) RecomputeSSLLib();
}

// All three parts must match a row. For example, cryOpenSSL with httpOpenSSL and xsXmlSec gives
// libCustom, because the OpenSSL row has xsLibXml2.
void GeralConfeSocial::RecomputeSSLLib() {
  for (const Preset& p : kPresets) {
    if (p.crypt == ssl_crypt_lib_ && p.http == ssl_http_lib_ && p.xml_sign == ssl_xml_sign_lib_) {
      ssl_lib_ = p.lib;
      return;
    }
  }
  ssl_lib_ = SSLLib::libCustom;
}

void WebServicesConf::SetSSLType(SSLType type) {
  if (type == ssl_type_) return;
  ssl_type_ = type;
}

void CertificadosConf::SetNumeroSerie(std::string_view value) {
  std::string normalised = NormalizarNumeroSerie(value);
  // The comparison uses the normalised form, so the same number typed with other spacing does not
  // reach the facade again.
  if (normalised == numero_serie_) return;
  numero_serie_ = std::move(normalised);
  owner_.SSL().SetNumeroSerie(numero_serie_);
}

std::string ArquivosConfeSocial::PathSalvar() const {
  std::string p(TrimBlanks(path_salvar_));
  if (p.empty()) {
    // An empty answer is not remembered, so the next call asks DocsFolder again.
    if (docs_folder_.empty()) docs_folder_ = DocsFolder();
    p = docs_folder_;
  }
  // Nothing writable: the last choice, where writing fails with its reason.
  if (p.empty()) p = DocsFolderCandidates().back();
  return IncludeTrailingSeparator(std::move(p));
}

std::string ArquivosConfeSocial::PathSchemas() const {
  std::string p(TrimBlanks(path_schemas_));
  if (p.empty()) p = Utf8FromPath(PathFromUtf8(ProgramFolder()) / "Schemas");
  return IncludeTrailingSeparator(std::move(p));
}

std::string ArquivosConfeSocial::GetPatheSocial(DateTime data) const {
  std::string path(TrimBlanks(path_esocial));
  path = path.empty() ? PathSalvar() : IncludeTrailingSeparator(path);
  auto append = [&](const std::string& level) {
    if (level.empty()) return;
    path = IncludeTrailingSeparator(std::move(path)) + level;
  };
  if (separar_por_cnpj) {
    std::string id = SomenteAlfanumericos(owner_.geral.id_empregador);
    if (id.empty()) id = SomenteAlfanumericos(owner_.SSL().CertCNPJ());
    append(id);
  }
  // The state-registration level stays empty: eSocial documents carry none.
  if (separar_por_modelo) append("eSocial");
  if (separar_por_ano || separar_por_mes || separar_por_dia) {
    std::string level;
    if (separar_por_ano) level += FormatDateTime("yyyy", data);
    if (separar_por_mes) level += FormatDateTime("mm", data);
    if (separar_por_dia) level += FormatDateTime("dd", data);
    append(level);
  }
  if (adicionar_literal) {
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == kSeparator) trimmed.pop_back();
    const std::string literal = "eSocial";
    if (trimmed.size() < literal.size() ||
        trimmed.compare(trimmed.size() - literal.size(), literal.size(), literal) != 0) {
      append(literal);
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(PathFromUtf8(path), ec);
  return path;
}

// The groups receive *this before ssl_ is bound, because ssl_ is declared last. Their constructors
// may therefore only keep the reference and must not call SSL().
ConfiguracoeseSocial::ConfiguracoeseSocial(DocSSL& ssl)
    : geral(*this), web_services(*this), certificados(*this), arquivos(*this), ssl_(ssl) {
  web_services.resource_name = "eSocialServicos";
}

}  // namespace orvo
