#include "esocial/assinatura_evento.h"

#include "esocial/esocial_evento.h"
#include "esocial/schemas_esocial.h"
#include "platform/code_page.h"
#include "security/doc_ssl.h"
#include "util/engine_exception.h"
#include "util/text_util.h"
#include "webservices/leitor.h"

namespace orvo {

std::string AssinarTextoEvento(DocSSL& ssl, const std::string& xml_evento, std::string_view nome_evento,
                               EventoAssinado& saida) {
  // The signer takes the document as UTF-8, so every character the text has
  // is signed as it is; a text in the older single-byte form is converted.
  saida.xml_original = IsValidUtf8(xml_evento) ? xml_evento : Cp1252ToUtf8(xml_evento);

  const SSLCryptLib crypt = ssl.GetSSLCryptLib();
  if (crypt != SSLCryptLib::cryOpenSSL && crypt != SSLCryptLib::cryWinCrypt) {
    throw EngineException(
        "Necessário DigestMethod Algorithm SHA256. use cryOpenSSL ou cryWinCrypt na propriedade SSLCryptLib.");
  }
  const DocSSL::SSLXmlSignLib sign = ssl.GetSSLXmlSignLib();
  if (sign != DocSSL::SSLXmlSignLib::xsXmlSec && sign != DocSSL::SSLXmlSignLib::xsLibXml2) {
    throw EngineException(
        "Necessário DigestMethod Algorithm SHA256. use xsXmlSec ou xsLibXml2 na propriedade SSLXmlSignLib.");
  }

  std::string assinado = SignEventDocument(ssl, *saida.xml_original, nome_evento);
  saida.xml_assinado = assinado;
  saida.xml_original = assinado;
  assinado = ReplaceAll(assinado, R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>)", "");
  return ReplaceAll(assinado, R"(<?xml version="1.0"?>)", "");
}

EventoAssinado AssinarEValidarEvento(const ContextoAssinatura& contexto, const std::string& texto,
                                     const std::string& alertas) {
  EventoAssinado saida;
  try {
    const VersaoeSocial versao = VersaoDoEvento(texto, contexto.versao);
    std::string leiaute = LeiauteDoEvento(texto);
    if (leiaute.empty()) leiaute = VersaoeSocialToStr(contexto.versao);
    const TipoEvento tipo = DetectarTipoEvento(texto, contexto.versao);
    const RegistroTipoEvento registro = BuscarPorTipoEvento(tipo, versao);
    saida.xml = AssinarTextoEvento(*contexto.ssl, texto, registro.evento_string, saida);

    Leitor leitor;
    leitor.SetGrupo(*saida.xml);
    saida.id = leitor.RAtributo("Id=", "");

    const TipoEvento tipo_assinado = DetectarTipoEvento(*saida.xml, contexto.versao);
    const EsocialSchema schema = BuscarPorTipoEvento(tipo_assinado, versao).schema;
    const std::string nome_schema = NomeArquivoSchema(schema, leiaute);
    const std::string arquivo = ArquivoSchemaEvento(contexto.pastas_schemas, schema, leiaute);
    std::string msg_erro;
    if (!contexto.ssl->Validar(*saida.xml_assinado, arquivo, msg_erro)) {
      saida.erro_validacao = "Falha na validação dos dados do evento: " + nome_schema + "\r\n" + alertas;
      saida.erro_validacao_completo = *saida.erro_validacao + "\r\n" + msg_erro;
      throw EsocialException(contexto.exibir_erro_schema ? *saida.erro_validacao_completo : *saida.erro_validacao);
    }
  } catch (...) {
    saida.falha = std::current_exception();
  }
  return saida;
}

}  // namespace orvo
