/*
 * Submits a batch of eSocial events and turns the answer into records. DefinirDadosMsg takes the
 * identities from the owner's parameters and the event texts from the callback, has LoteEventos
 * join them into one document and leaves it in dados_msg_, which MontarEnvelopeSoap then wraps, so
 * the two must run in that order. TratarResposta cuts out the result and LerRetEnvioLote fills
 * ret_envio_lote_, from which the log text is built. Reading overwrites only what the answer
 * holds, so Clear has to run between calls to drop the previous answer's values.
 */
#include "webservices/envio_lote.h"

#include <cstdint>
#include <variant>

#include "certificates/documento_fiscal.h"
#include "platform/code_page.h"
#include "security/doc_ssl.h"
#include "util/engine_exception.h"
#include "util/text_util.h"
#include "util/xml_helpers.h"
#include "webservices/leitor.h"

namespace orvo {
namespace {

constexpr std::string_view kFimEsocial = "</eSocial>";

// std::get raises when the variant holds another type, so the TipoCampo asked for must match the
// helper: tcStr here, tcInt for Inteiro, tcDatHor for DataHoraDe.
std::string Texto(const ValorCampo& v) { return std::get<std::string>(v); }
int Inteiro(const ValorCampo& v) { return std::get<std::int32_t>(v); }
DateTime DataHoraDe(const ValorCampo& v) { return std::get<DataHora>(v).valor; }

// RCampo is given no group, so the caller must have extracted the right one with RExtrai just
// before.
void LerInscricao(Leitor& leitor, Inscricao& inscricao) {
  inscricao.tp_insc = StrToTpInsc(Texto(leitor.RCampo(TipoCampo::tcStr, "tpInsc")));
  inscricao.nr_insc = Texto(leitor.RCampo(TipoCampo::tcStr, "nrInsc"));
}

}  // namespace

std::string TpInscToStr(TpInsc tp) { return std::to_string(static_cast<int>(tp) + 1); }

// The digit is one more than the enum's position: "3" gives 2, which is tiCAEPF. Empty text, "0",
// "7" or "12" falls through to tiCNPJ.
TpInsc StrToTpInsc(std::string_view texto) {
  if (texto.size() == 1 && texto[0] >= '1' && texto[0] <= '6') return static_cast<TpInsc>(texto[0] - '1');
  return TpInsc::tiCNPJ;
}

// The lookup uses the tag as written; the upper-case form only goes to the conversion.
ValorCampo CampoArvore(const ArvoreXml& arvore, std::size_t e, TipoCampo tipo, std::string_view tag) {
  return ConverterCampo(tipo, AsciiUpper(tag), arvore.Campo(e, tag));
}

void LerInscricao(const ArvoreXml& arvore, std::size_t e, Inscricao& inscricao) {
  inscricao.tp_insc = StrToTpInsc(arvore.Campo(e, "tpInsc"));
  inscricao.nr_insc = arvore.Campo(e, "nrInsc");
}

Ocorrencia LerOcorrencia(const ArvoreXml& arvore, std::size_t e) {
  Ocorrencia o;
  o.codigo = Inteiro(CampoArvore(arvore, e, TipoCampo::tcInt, "codigo"));
  o.descricao = arvore.Campo(e, "descricao");
  o.tipo = static_cast<std::uint8_t>(Inteiro(CampoArvore(arvore, e, TipoCampo::tcInt, "tipo")));
  o.localizacao = arvore.Campo(e, "localizacao");
  return o;
}

void LerStatus(const ArvoreXml& arvore, std::size_t e, StatusRetorno& status) {
  status.cd_resposta = Inteiro(CampoArvore(arvore, e, TipoCampo::tcInt, "cdResposta"));
  status.desc_resposta = arvore.Campo(e, "descResposta");
  status.tempo_estimado_conclusao = Inteiro(CampoArvore(arvore, e, TipoCampo::tcInt, "tempoEstimadoConclusao"));
  const std::size_t ocorrencias = arvore.Filho(e, "ocorrencias");
  // Occurrences are appended, so a status record that is read into twice without a reset keeps the
  // earlier ones as well.
  for (std::size_t o = arvore.Filho(ocorrencias, "ocorrencia"); o != ArvoreXml::kNenhum; o = arvore.Proximo(o)) {
    status.ocorrencias.push_back(LerOcorrencia(arvore, o));
  }
}

void LerDadosRecepcaoLote(const ArvoreXml& arvore, std::size_t e, DadosRecepcaoLote& dados) {
  dados.dh_recepcao = DataHoraDe(CampoArvore(arvore, e, TipoCampo::tcDatHor, "dhRecepcao"));
  dados.versao_aplic_recepcao = arvore.Campo(e, "versaoAplicativoRecepcao");
  dados.protocolo = arvore.Campo(e, "protocoloEnvio");
}

namespace {

// Groups are filled in a fixed order straight into the result, so when a later field raises, the
// groups before it are already set.
bool LerRetEnvioLoteXml(const ArvoreXml& arvore, RetEnvioLote& ret) {
  const std::size_t r = arvore.Descendente(arvore.Raiz(), "retornoEnvioLoteEventos");
  if (r == ArvoreXml::kNenhum) return false;
  if (const std::size_t e = arvore.Filho(r, "ideEmpregador"); e != ArvoreXml::kNenhum) {
    LerInscricao(arvore, e, ret.ide_empregador);
  }
  if (const std::size_t e = arvore.Filho(r, "ideTransmissor"); e != ArvoreXml::kNenhum) {
    LerInscricao(arvore, e, ret.ide_transmissor);
  }
  if (const std::size_t e = arvore.Filho(r, "status"); e != ArvoreXml::kNenhum) LerStatus(arvore, e, ret.status);
  if (const std::size_t e = arvore.Filho(r, "dadosRecepcaoLote"); e != ArvoreXml::kNenhum) {
    LerDadosRecepcaoLote(arvore, e, ret.dados_rec_lote);
  }
  return true;
}

// The positional reading of a text that is not well-formed XML.
bool LerRetEnvioLoteTexto(const std::string& texto, RetEnvioLote& ret) {
  Leitor leitor;
  // An answer whose markup arrives escaped has no root element and ends up here; decoding the
  // entities first gives the reader real tags to match.
  leitor.SetArquivo(DecodificarEntidadesXml(texto));
  if (leitor.RExtrai(1, "retornoEnvioLoteEventos").empty()) return false;
  if (!leitor.RExtrai(2, "ideEmpregador").empty()) LerInscricao(leitor, ret.ide_empregador);
  if (!leitor.RExtrai(2, "ideTransmissor").empty()) LerInscricao(leitor, ret.ide_transmissor);
  // The status fields are read before the occurrences are extracted, because the later RExtrai
  // calls move the reader on to another group.
  if (!leitor.RExtrai(2, "status").empty()) {
    ret.status.cd_resposta = Inteiro(leitor.RCampo(TipoCampo::tcInt, "cdResposta"));
    ret.status.desc_resposta = Texto(leitor.RCampo(TipoCampo::tcStr, "descResposta"));
    if (!leitor.RExtrai(3, "ocorrencias").empty()) {
      // Occurrences are numbered from 1 and the first empty extraction ends the loop. The record
      // is added before its fields are read, so a field that raises leaves a partly filled entry.
      for (int i = 1; !leitor.RExtrai(4, "ocorrencia", "", i).empty(); ++i) {
        Ocorrencia& o = ret.status.ocorrencias.emplace_back();
        o.codigo = Inteiro(leitor.RCampo(TipoCampo::tcInt, "codigo"));
        o.descricao = Texto(leitor.RCampo(TipoCampo::tcStr, "descricao"));
        o.tipo = static_cast<std::uint8_t>(Inteiro(leitor.RCampo(TipoCampo::tcInt, "tipo")));
        o.localizacao = Texto(leitor.RCampo(TipoCampo::tcStr, "localizacao"));
      }
    }
  }
  if (!leitor.RExtrai(2, "dadosRecepcaoLote").empty()) {
    ret.dados_rec_lote.dh_recepcao = DataHoraDe(leitor.RCampo(TipoCampo::tcDatHor, "dhRecepcao"));
    ret.dados_rec_lote.versao_aplic_recepcao = Texto(leitor.RCampo(TipoCampo::tcStr, "versaoAplicativoRecepcao"));
    ret.dados_rec_lote.protocolo = Texto(leitor.RCampo(TipoCampo::tcStr, "protocoloEnvio"));
  }
  return true;
}

}  // namespace

// The positional reading is tried only when the text does not parse. A well-formed document
// without the expected element gives false at once.
bool LerRetEnvioLote(const std::string& texto, RetEnvioLote& ret) {
  try {
    ArvoreXml arvore;
    if (arvore.Ler(texto)) return LerRetEnvioLoteXml(arvore, ret);
    return LerRetEnvioLoteTexto(texto, ret);
  } catch (const std::exception&) {
    return false;
  }
}

// The 4 skipped characters are the attribute name, the equals sign and the opening quote. A value
// of "ID123" and one of "123" both give "ID123", since the prefix is removed before it is added
// back. When the text ends right after the opening quote the result is just "ID".
std::string ItemLoteEventos::IDEvento() const {
  const auto pos = xml.find("Id=");
  if (pos == std::string::npos) return {};
  std::string id = "ID";
  if (pos + 4 < xml.size()) {
    // The value's digits and capital letters, without its own "ID".
    std::string_view valor = std::string_view(xml).substr(pos + 4, 38);
    valor = valor.substr(0, valor.find('"'));
    if (valor.starts_with("ID")) valor.remove_prefix(2);
    id += SomenteAlfanumericos(valor);
  }
  return id;
}

// The returned reference is to xml_, so the next GerarXML replaces the text behind it. Items are
// rebuilt from nothing each time, and an empty list of texts still yields a document, with an
// empty eventos element.
const std::string& LoteEventos::GerarXML(int grupo, const std::vector<std::string>& textos) {
  itens_.clear();
  for (const std::string& texto : textos) {
    std::string_view resto = texto;
    for (auto fim = resto.find(kFimEsocial); fim != std::string_view::npos; fim = resto.find(kFimEsocial)) {
      itens_.push_back(ItemLoteEventos{std::string(resto.substr(0, fim + kFimEsocial.size()))});
      // Trimming the blanks between two joined documents makes the next item start at its own
      // markup.
      resto = TrimBlanks(resto.substr(fim + kFimEsocial.size()));
    }
  }

  // With a CNPJ of a private employer, "12345678000195" is written as "12345678"; a number of 8
  // characters or fewer stays whole. The transmitter's number is never cut.
  const bool nr_completo = ide_empregador.tp_insc != TpInsc::tiCNPJ || ide_empregador.orgao_publico;
  const std::string nr_empregador = nr_completo ? ide_empregador.nr_insc : ide_empregador.nr_insc.substr(0, 8);
  std::string xml = "<eSocial xmlns=\"http://www.esocial.gov.br/schema/lote/eventos/envio/v1_1_1\">";
  xml += "<envioLoteEventos grupo=\"" + std::to_string(grupo) + "\">";
  xml += "<ideEmpregador><tpInsc>" + TpInscToStr(ide_empregador.tp_insc) + "</tpInsc><nrInsc>" + nr_empregador +
         "</nrInsc></ideEmpregador>";
  xml += "<ideTransmissor><tpInsc>" + TpInscToStr(ide_transmissor.tp_insc) + "</tpInsc><nrInsc>" +
         ide_transmissor.nr_insc + "</nrInsc></ideTransmissor>";
  xml += "<eventos>";
  for (const ItemLoteEventos& item : itens_) {
    // An XML declaration is allowed only at the very start of a document, so an event that kept
    // its own would make the whole batch malformed. The event is otherwise inserted as markup,
    // without escaping.
    xml += "<evento Id=\"" + item.IDEvento() + "\"> " + RetirarDeclaracaoXml(item.xml, false) + "</evento>";
  }
  xml += "</eventos></envioLoteEventos></eSocial>";
  xml_ = std::move(xml);
  return xml_;
}

EnvioLote::EnvioLote(DocEngine& owner, EventosDoLote eventos) : EsocialWebService(owner), eventos_(std::move(eventos)) {
  // Virtual dispatch does not reach classes derived from this one during construction; the
  // qualified name makes that explicit.
  EnvioLote::Clear();
}

// The base runs first because it sets the status to stIdle, which would otherwise overwrite this
// call's own status. The batch in lote_ is left alone, since DefinirDadosMsg rebuilds it.
void EnvioLote::Clear() {
  EsocialWebService::Clear();
  layout_ = LayOut::LayEnvioLoteEventos;
  status_ = StatusEsocial::stEnvLoteEventos;
  arq_env_ = "env-lot";
  arq_resp_ = "rec";
  ret_envio_lote_ = RetEnvioLote{};
}

void EnvioLote::DefinirServicoEAction() {
  servico_ = owner_.GetNameSpaceURI() + "/ServicoEnviarLoteEventos/EnviarLoteEventos";
  soap_action_ = std::string(TrimBlanks(servico_));
}

void EnvioLote::DefinirDadosMsg() {
  const ParametrosWebServices p = owner_.Parametros();
  // A 14-character number is a CNPJ even for an employer marked as a natural person; a shorter one
  // is a CPF only with that mark. So 11 characters with the mark give tiCPF, and 8 without it give
  // tiCNPJ. The transmitter is judged by length alone.
  lote_.ide_empregador.tp_insc =
      p.id_empregador.size() == 14 || !p.empregador_pessoa_fisica ? TpInsc::tiCNPJ : TpInsc::tiCPF;
  lote_.ide_empregador.nr_insc = p.id_empregador;
  lote_.ide_empregador.orgao_publico = p.empregador_orgao_publico;
  lote_.ide_transmissor.tp_insc = p.id_transmissor.size() == 14 ? TpInsc::tiCNPJ : TpInsc::tiCPF;
  lote_.ide_transmissor.nr_insc = p.id_transmissor;

  lote_.GerarXML(grupo_, eventos_ ? eventos_() : std::vector<std::string>{});
  std::string erro;
  // Validation comes first in the condition, so it runs even when schema errors are not shown; the
  // flag only decides whether an invalid batch stops the call. On a raise dados_msg_ is not
  // assigned.
  if (!owner_.SSL().Validar(lote_.XML(), p.path_schemas + "EnvioLoteEventos-v1_1_1.xsd", erro) &&
      p.exibir_erro_schema) {
    throw EsocialException("Houve erro na validação do Lote: " + erro);
  }
  dados_msg_ = lote_.XML();
}

void EnvioLote::MontarEnvelopeSoap() {
  MontarEnvelopeEsocial(kNamespaceServicoEnvio, "EnviarLoteEventos", "loteEventos");
}

bool EnvioLote::TratarResposta() {
  ret_ws_ = ConteudoDoResultado("EnviarLoteEventosResult");
  // Bytes that are not valid UTF-8 are taken as Windows-1252 and converted for the reading only;
  // ret_ws_ keeps them as received. The reader's result does not affect the return value, so an
  // unreadable answer shows only in the records.
  LerRetEnvioLote(IsValidUtf8(ret_ws_) ? ret_ws_ : Cp1252ToUtf8(ret_ws_), ret_envio_lote_);
  return true;
}

// The text depends on servico_ alone, so DefinirServicoEAction must have run; the exception's own
// text is not used here.
std::string EnvioLote::MontarMsgErro(const std::exception& /*e*/) {
  return "WebService: " + servico_ + "\r\n- Inativo ou Inoperante tente novamente.";
}

std::string EnvioLote::MontarMsgLog() {
  const RetEnvioLote& r = ret_envio_lote_;
  return MontarMsgLogEsocial(r.dados_rec_lote.versao_aplic_recepcao, r.status.cd_resposta, r.status.desc_resposta,
                             r.dados_rec_lote.dh_recepcao);
}

}  // namespace orvo
