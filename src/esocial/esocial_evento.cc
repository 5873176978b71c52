#include "esocial/esocial_evento.h"

#include <algorithm>
#include <atomic>

#include "esocial/esocial_engine.h"
#include "platform/code_page.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"
#include "util/engine_exception.h"
#include "webservices/leitor.h"
#include "util/text_util.h"
#include "util/xml_helpers.h"

namespace orvo {

std::string TextoEmLinhasCrLf(std::string_view texto) {
  std::string out;
  out.reserve(texto.size() + 2);
  const auto e_quebra = [](char c) { return c == '\r' || c == '\n'; };
  auto inicio = texto.begin();
  while (inicio != texto.end()) {
    const auto quebra = std::find_if(inicio, texto.end(), e_quebra);
    out.append(inicio, quebra);
    out += "\r\n";
    if (quebra == texto.end()) break;
    inicio = quebra + ((*quebra == '\r' && quebra + 1 != texto.end() && quebra[1] == '\n') ? 2 : 1);
  }
  return out;
}

namespace {

std::uint64_t NovaRevisao() {
  static std::atomic<std::uint64_t> ultima{0};
  return ++ultima;
}

}  // namespace

void EsocialEvento::SetXML(std::string texto) {
  xml_ = std::move(texto);
  revisao_ = NovaRevisao();
  if (XmlAssinado(xml_)) return;

  const VersaoeSocial versao = engine_.Configuracoes().geral.versao_df;
  const TipoEvento tipo = DetectarTipoEvento(xml_, versao);
  const RegistroTipoEvento registro = BuscarPorTipoEvento(tipo, versao);
  xml_ = Assinar(xml_, registro.evento_string);
  revisao_ = NovaRevisao();

  Leitor leitor;
  leitor.SetGrupo(xml_);
  id_ = leitor.RAtributo("Id=", "");

  const TipoEvento tipo_assinado = DetectarTipoEvento(xml_, versao);
  Validar(BuscarPorTipoEvento(tipo_assinado, versao).schema);
}

std::string EsocialEvento::Assinar(const std::string& xml_evento, std::string_view nome_evento) {
  // The held text reads one Windows-1252 character per byte; the signer takes
  // the document as UTF-8.
  xml_original = Cp1252ToUtf8(xml_evento);

  DocSSL& ssl = engine_.SSL();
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

  std::string assinado = SignEventDocument(ssl, xml_original, nome_evento);
  xml_assinado = assinado;
  xml_original = assinado;
  assinado = ReplaceAll(assinado, R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>)", "");
  return ReplaceAll(assinado, R"(<?xml version="1.0"?>)", "");
}

std::string SignEventDocument(DocSSL& ssl, const std::string& xml_utf8, std::string_view nome_evento) {
  return ssl.Assinar(xml_utf8, "eSocial", std::string(nome_evento), "", "", "", "ID", "");
}

void EsocialEvento::Validar(EsocialSchema schema) {
  const ConfiguracoeseSocial& config = engine_.Configuracoes();
  const std::string nome_schema = NomeArquivoSchema(schema, config.geral.versao_df);
  std::string msg_erro;
  if (engine_.SSL().Validar(xml_assinado, config.arquivos.PathSchemas() + nome_schema + ".xsd", msg_erro)) return;
  erro_validacao = "Falha na validação dos dados do evento: " + nome_schema + "\r\n" + alertas;
  erro_validacao_completo = erro_validacao + "\r\n" + msg_erro;
  throw EsocialException(config.geral.exibir_erro_schema ? erro_validacao_completo : erro_validacao);
}

void EsocialEvento::SaveToFile(const std::string& caminho_arquivo) const {
  if (!WriteWholeFile(PathFromUtf8(caminho_arquivo), TextoEmLinhasCrLf(xml_))) {
    throw EngineException("Não foi possível gravar o arquivo " + caminho_arquivo);
  }
}

}  // namespace orvo
