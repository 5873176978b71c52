#include "webservices/doc_http_transport.h"

#include <stdexcept>
#include <utility>

#include <openssl/x509_vfy.h>

#include "platform/secure_buffer.h"
#include "util/engine_exception.h"
#include "webservices/http_transport_texts.h"

namespace orvo {
namespace {

using namespace http_texts;

HttpsOptions ConnectionOptions(const HttpTransportOptions& options) {
  HttpsOptions o;
  o.ca_file = options.ca_file;
  o.proxy = options.proxy;
  o.tls12_only = true;
  o.connect_timeout = options.timeout;
  o.stall_timeout = options.timeout;
  o.call_timeout = options.call_timeout;
  o.max_answer_bytes = options.max_answer_bytes;
  return o;
}

// Describe gives a failed exchange the text the user meets.
std::string Describe(const HttpsFailure& failure, const std::string& url, const HttpTransportOptions& options) {
  switch (failure.fault) {
    case HttpsFault::kTimeout:
    case HttpsFault::kStalled:
    case HttpsFault::kCallTimeout: return kTimeOut;
    case HttpsFault::kResolve:
    case HttpsFault::kResolveProxy: return kNomeNaoResolvido;
    case HttpsFault::kConnect: return kConexaoFalhou;
    case HttpsFault::kClosed: return kConexaoEncerrada;
    case HttpsFault::kServerCertificate:
      return ServerCertificateText(failure.verify_result.value_or(X509_V_ERR_UNSPECIFIED));
    case HttpsFault::kSecureChannel:
    case HttpsFault::kTlsRefused: return kCanalSeguro;
    case HttpsFault::kClientCertificate: return kChavePrivada;
    case HttpsFault::kTooLarge:
      return "A resposta de " + url + " passa do limite de " + std::to_string(options.max_answer_bytes) +
             " bytes (configuração " + kEsocialMaxAnswerBytesSetting + ")";
    default: return failure.text;
  }
}

}  // namespace

std::unique_ptr<DocSSLHttpClass> CreateHttpTransport(DocSSL& ssl, const HttpTransportOptions& options) {
  return std::make_unique<DocHttpTransport>(ssl, options);
}

DocHttpTransport::DocHttpTransport(DocSSL& ssl, HttpTransportOptions options)
    : ssl_(ssl), options_(std::move(options)) {
  try {
    connection_ = std::make_unique<HttpsConnection>(ConnectionOptions(options_));
  } catch (const std::runtime_error& e) {
    throw EngineException(e.what());
  }
}

DocHttpTransport::~DocHttpTransport() = default;

std::string DocHttpTransport::Enviar(const std::string& conteudo_xml, const std::string& url, bool validate_return_code,
                                     const std::string& authorization_header, const std::string& mime_type,
                                     const std::string& soap_action) {
  http_result_code_ = 0;
  internal_error_code_ = 0;
  last_error_desc_.clear();
  TransportIdentity identity;
  if (options_.use_certificate) identity = IdentityForTransport(ssl_);

  HttpsResponse response;
  HttpsFailure failure;
  if (identity.missing_code != 0) {
    failure.fault = HttpsFault::kClientCertificate;
    failure.code = identity.missing_code;
  } else {
    HttpsRequest request;
    request.method = conteudo_xml.empty() ? "GET" : "POST";
    request.url = url;
    request.body = conteudo_xml;
    request.identity = identity.identity;
    // Host comes first from the library; no Accept and no Expect, the length
    // follows the body.
    request.headers = {
        "Accept:",
        "Content-Type: " + (mime_type.empty() ? std::string("application/soap+xml") : mime_type) + "; charset=utf-8",
        "Accept-Charset: utf-8"};
    if (!soap_action.empty()) request.headers.push_back("SOAPAction: " + QuotedAction(soap_action));
    if (!authorization_header.empty()) request.headers.push_back("Authorization: " + authorization_header);
    failure = connection_->Exchange(request, response);
    for (std::string& line : request.headers) WipeString(line);
  }

  http_result_code_ = response.status;
  internal_error_code_ = static_cast<int>(failure.code);
  if (failure.fault == HttpsFault::kTooLarge) response.body.clear();
  if (failure.fault != HttpsFault::kNone) {
    last_error_desc_ = "Erro: " + std::to_string(internal_error_code_) + " - " + Describe(failure, url, options_);
  }
  if (failure.fault != HttpsFault::kNone || (validate_return_code && !StatusAceito(http_result_code_))) {
    throw EngineException(
        FalhaTransporte(internal_error_code_, http_result_code_, url, last_error_desc_, response.body));
  }
  return std::move(response.body);
}

}  // namespace orvo
