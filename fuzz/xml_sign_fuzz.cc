// Fuzz target: an event document handed to the XML signer, as the sign
// command line takes a file: the event element named from the text
// (DetectarTipoEvento, S-1.2 table; "evtInfoEmpregador" when the text names
// none), then DocSSL::Assinar with the arguments SignEventDocument passes.
//
// The certificate is a self-signed RSA key made in memory at start-up and
// handed over as PKCS#12 bytes with its password, so no store, picker or PIN
// prompt is involved. Signing either returns the document with a signature
// or raises EngineException.
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "esocial/conversao_esocial.h"
#include "fuzz_support.h"
#include "platform/deleter.h"
#include "security/doc_ssl.h"
#include "util/engine_exception.h"

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, orvo::Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, orvo::Deleter<X509_free>>;
using P12Ptr = std::unique_ptr<PKCS12, orvo::Deleter<PKCS12_free>>;

constexpr const char* kSenha = "senha-de-fuzz";

// SelfSignedPkcs12 returns the DER bytes of a PKCS#12 holding a new RSA key
// and a self-signed certificate shaped like an e-CNPJ A1 one.
std::string SelfSignedPkcs12() {
  KeyPtr key(EVP_RSA_gen(2048));
  orvo::fuzz::Check(key != nullptr, "EVP_RSA_gen");
  X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 0x5a17);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto add = [name](const char* field, const char* value) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
  };
  add("C", "BR");
  add("O", "ICP-Brasil");
  add("OU", "RFB e-CNPJ A1");
  add("CN", "EMPRESA DE TESTE LTDA:11222333000181");
  X509_set_issuer_name(cert.get(), name);
  orvo::fuzz::Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "X509_sign");

  P12Ptr p12(PKCS12_create(kSenha, "fuzz", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  orvo::fuzz::Check(p12 != nullptr, "PKCS12_create");
  unsigned char* der = nullptr;
  const int len = i2d_PKCS12(p12.get(), &der);
  orvo::fuzz::Check(len > 0, "i2d_PKCS12");
  std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return bytes;
}

std::unique_ptr<orvo::DocSSL> g_ssl;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvo::fuzz::QuietLogger();
  g_ssl = std::make_unique<orvo::DocSSL>();
  g_ssl->SetSSLCryptLib(orvo::SSLCryptLib::cryOpenSSL);
  g_ssl->SetSSLXmlSignLib(orvo::DocSSL::SSLXmlSignLib::xsLibXml2);
  g_ssl->SetSSLDgst(orvo::SSLDgst::dgstSHA256);
  g_ssl->SetDadosPFX(SelfSignedPkcs12());
  g_ssl->SetSenha(kSenha);
  g_ssl->CarregarCertificado();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  const orvo::VersaoeSocial versao = orvo::VersaoeSocial::veS01_02_00;
  std::string elemento(orvo::BuscarPorTipoEvento(orvo::DetectarTipoEvento(xml, versao), versao).evento_string);
  if (elemento.empty()) elemento = "evtInfoEmpregador";

  std::string assinado;
  try {
    assinado = g_ssl->Assinar(xml, "eSocial", elemento, "", "", "", "ID", "");
  } catch (const orvo::EngineException&) {
    return 0;
  }
  orvo::fuzz::Check(assinado.find("<SignatureValue>") != std::string::npos, "signed document without a signature");
  return 0;
}
