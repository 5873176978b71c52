// What the eSocial transports share whatever their library: the texts of the
// failures the user meets, in the program's words, and the pieces of a
// request both build the same way.
#pragma once

#include <string>

namespace orvo {
namespace http_texts {

inline constexpr const char* kTimeOut = "TimeOut de Requisição";
inline constexpr const char* kNomeNaoResolvido = "O nome do servidor não pode ser resolvido";
inline constexpr const char* kConexaoFalhou = "Conexão com o Servidor falhou";
inline constexpr const char* kConexaoEncerrada =
    "A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL incompatível foi encontrado";
inline constexpr const char* kRaizNaoConfiavel = "Certificado raiz não é confiável pelo provedor de confiança";
inline constexpr const char* kCanalSeguro = "Erro relacionado ao Canal Seguro";
inline constexpr const char* kCertificadoServidor =
    "Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) enviado pelo servidor";
inline constexpr const char* kChavePrivada = "Falha ao obter a Chave Privada do Certificado para comunicação segura";

}  // namespace http_texts

// QuotedAction puts a SOAP action in double quotes, doubling any inside.
std::string QuotedAction(const std::string& action);

// StatusAceito tells whether an HTTP status is one the eSocial services
// answer a request they took with (200, 201, 202).
bool StatusAceito(int http_result_code);

// FalhaTransporte is the text of every transport failure: the library's code,
// the HTTP status, the address, the description and the body read so far.
std::string FalhaTransporte(int internal_error_code, int http_result_code, const std::string& url,
                            const std::string& last_error_desc, const std::string& body);

// ServerCertificateText describes a refused server certificate by the
// verification result OpenSSL gave: an unknown root, or any other fault
// (out of date, wrong name, wrong usage, bad signature).
const char* ServerCertificateText(long verify_result);

}  // namespace orvo
