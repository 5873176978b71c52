/*
 * Builds the batch query message and turns the service's answer into RetConsultaLote records.
 * LerRetConsultaLote chooses between two readers that fill the same records: a tree reader for
 * well-formed XML, which passes element indexes around, and a text reader whose Leitor cuts
 * numbered nesting levels and keeps a current group, so there the order of reads matters. Coded
 * fields go through the StrTo functions, which map a text to an enumerator by its place in a list.
 * ConsultaLote ties this together: Clear resets the records, the Definir and Montar methods
 * prepare the request, and TratarResposta reads the answer and saves its totalizers. A field added
 * to one reader has to be added to the other as well.
 */
#include "webservices/consulta_lote.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <variant>

#include "platform/code_page.h"
#include "util/text_util.h"
#include "util/xml_helpers.h"
#include "webservices/arvore_xml.h"
#include "webservices/leitor.h"

namespace orvo {
namespace {

constexpr std::string_view kNamespaceConsulta =
    "http://www.esocial.gov.br/schema/lote/eventos/envio/consulta/retornoProcessamento/v1_0_0";
// The two literals join into one text, so the slash that ends the first is part of the address.
// Its version segment is separate from the one in kNamespaceConsulta, which names the document and
// not the action.
constexpr std::string_view kAcaoConsulta =
    "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/retornoProcessamento/v1_1_0/"
    "ServicoConsultarLoteEventos/ConsultarLoteEventos";
constexpr std::string_view kFimTot = "</tot>";

// std::get throws std::bad_variant_access when the value holds another alternative, so the
// TipoCampo passed to the reader must match the helper used: tcStr with Texto, tcInt with Inteiro,
// tcDe2 with Decimal, tcDat and tcDatHor with DataHoraDe.
std::string Texto(const ValorCampo& v) { return std::get<std::string>(v); }
int Inteiro(const ValorCampo& v) { return std::get<std::int32_t>(v); }
double Decimal(const ValorCampo& v) { return std::get<double>(v); }
DateTime DataHoraDe(const ValorCampo& v) { return std::get<DataHora>(v).valor; }

// These short forms take no group argument: they read from the group the Leitor last cut, so the
// RExtrai for that group must come right before them.
std::string Str(const Leitor& l, std::string_view tag) { return Texto(l.RCampo(TipoCampo::tcStr, tag)); }
int Int(const Leitor& l, std::string_view tag) { return Inteiro(l.RCampo(TipoCampo::tcInt, tag)); }
DateTime Data(const Leitor& l, std::string_view tag) { return DataHoraDe(l.RCampo(TipoCampo::tcDat, tag)); }
DateTime DataHoraCampo(const Leitor& l, std::string_view tag) { return DataHoraDe(l.RCampo(TipoCampo::tcDatHor, tag)); }

// The text of a code read as a decimal number: "1" for 1 and for "01".
std::string TextoDoNumero(double valor) {
  // The bound keeps the cast inside the range of int64 and within what a double holds exactly. NaN
  // fails the first test and infinity the second, so neither reaches the cast.
  if (std::floor(valor) == valor && std::fabs(valor) < 1e15) {
    return std::to_string(static_cast<std::int64_t>(valor));
  }
  char texto[32];
  // Fractions and very large values land here with up to six significant digits: 1.5 gives "1.5",
  // which matches none of the integer codes and so ends in the default of the StrTo function that
  // receives it.
  std::snprintf(texto, sizeof texto, "%g", valor);
  return texto;
}
// Used for codes that may carry leading zeros. The code lists hold "1", not "01", so a text "01"
// read with Str would miss, while 01 read as a number and written back as "1" is found.
std::string CodigoDecimal(const Leitor& l, std::string_view tag) {
  return TextoDoNumero(Decimal(l.RCampo(TipoCampo::tcDe2, tag)));
}

bool IgualSemCaixa(std::string_view a, std::string_view b) { return AsciiUpper(a) == AsciiUpper(b); }

// Index of `texto` among `codigos` without regard to case, or -1.
template <std::size_t N>
int IndiceDoCodigo(std::string_view texto, const std::string_view (&codigos)[N]) {
  // Callers cast the returned index straight to an enum, so the order of each code list must
  // follow the order of the enumerators. Inserting a code in one place only shifts the meaning of
  // those after it.
  for (std::size_t i = 0; i < N; ++i) {
    if (IgualSemCaixa(texto, codigos[i])) return static_cast<int>(i);
  }
  return -1;
}

// Boolean text: "true" or "false" in any case, or a number (true unless 0).
// Anything else raises.
bool BooleanoDe(std::string_view texto) {
  if (IgualSemCaixa(texto, "true")) return true;
  if (IgualSemCaixa(texto, "false")) return false;
  // Numeric form: an optional sign, digits and at most one point. "-0.0" is false, "00.5" is true
  // because of the 5, and "." or an empty text raises because no digit was seen. Callers therefore
  // test for an empty attribute first.
  std::size_t i = 0;
  if (i < texto.size() && (texto[i] == '+' || texto[i] == '-')) ++i;
  bool digito = false, nao_zero = false, ponto = false;
  for (; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c >= '0' && c <= '9') {
      digito = true;
      nao_zero = nao_zero || c != '0';
    } else if (c == '.' && !ponto) {
      ponto = true;
    } else {
      // Clearing the flag discards digits already seen, so "12x" and "1.2.3" raise instead of
      // being taken for the number at their start.
      digito = false;
      break;
    }
  }
  if (!digito) throw std::invalid_argument("'" + std::string(texto) + "' não é um valor booleano válido");
  return nao_zero;
}

// The comparison is exact: just "2" selects taHomologacao, and everything else, an empty text or
// "02" included, gives taProducao.
TipoAmbiente StrToTipoAmbiente(std::string_view texto) {
  return texto == "2" ? TipoAmbiente::taHomologacao : TipoAmbiente::taProducao;
}

// Works on whichever group is current, which lets the same function serve the employer and the
// transmitter of the batch, the employer of an event and the employer of a contract.
void LerInscricao(const Leitor& leitor, Inscricao& inscricao) {
  inscricao.tp_insc = StrToTpInsc(Str(leitor, "tpInsc"));
  inscricao.nr_insc = Str(leitor, "nrInsc");
}

Ocorrencia LerOcorrencia(const Leitor& leitor) {
  Ocorrencia o;
  o.codigo = Int(leitor, "codigo");
  o.descricao = Str(leitor, "descricao");
  o.tipo = static_cast<std::uint8_t>(Int(leitor, "tipo"));
  o.localizacao = Str(leitor, "localizacao");
  return o;
}

// The contract of a receipt: level 7 holds the contrato element.
void LerContrato(Leitor& leitor, Contrato& c) {
  // Each group is cut into level 8 from the contrato element in level 7 and replaces the group
  // before it there. All fields of a group must be read before the next RExtrai at level 8. A
  // group that is not found leaves its part of the record at the initial values.
  if (!leitor.RExtrai(8, "ideEmpregador").empty()) LerInscricao(leitor, c.ide_empregador);
  if (!leitor.RExtrai(8, "trabalhador").empty()) {
    c.trabalhador.cpf_trab = Str(leitor, "cpfTrab");
    c.trabalhador.nis_trab = Str(leitor, "nisTrab");
    c.trabalhador.nm_trab = Str(leitor, "nmTrab");
  }
  if (!leitor.RExtrai(8, "infoDeficiencia").empty()) c.info_deficiencia.info_cota = Str(leitor, "infoCota");
  if (!leitor.RExtrai(8, "vinculo").empty()) c.vinculo.matricula = Str(leitor, "matricula");
  if (!leitor.RExtrai(8, "infoCeletista").empty()) {
    c.info_celetista.dt_adm = Data(leitor, "dtAdm");
    c.info_celetista.tp_reg_jor = StrToTpRegJor(Str(leitor, "tpRegJor"));
    c.info_celetista.dt_base = Int(leitor, "dtBase");
    c.info_celetista.cnpj_sind_categ_prof = Str(leitor, "cnpjSindCategProf");
  }
  if (!leitor.RExtrai(8, "infoEstatutario").empty()) {
    c.info_estatutario.dt_posse = Data(leitor, "dtPosse");
    c.info_estatutario.dt_exercicio = Data(leitor, "dtExercicio");
  }
  if (!leitor.RExtrai(8, "infoContrato").empty()) {
    // codCateg belongs to infoContrato itself, so it is read before cargo and funcao are cut into
    // level 9 and become the current group.
    c.info_contrato.cod_categ = Str(leitor, "codCateg");
    if (!leitor.RExtrai(9, "cargo").empty()) {
      c.info_contrato.cargo.cod_cargo = Str(leitor, "codCargo");
      c.info_contrato.cargo.nm_cargo = Str(leitor, "nmCargo");
      c.info_contrato.cargo.cod_cbo = Str(leitor, "codCBO");
    }
    // Cut again from level 8, which the cargo step left alone. Both groups have a codCBO, and the
    // current group alone decides which of the two is read.
    if (!leitor.RExtrai(9, "funcao").empty()) {
      c.info_contrato.funcao.cod_funcao = Str(leitor, "codFuncao");
      c.info_contrato.funcao.nm_funcao = Str(leitor, "nmFuncao");
      if (c.info_contrato.funcao.nm_funcao.empty()) c.info_contrato.funcao.nm_funcao = Str(leitor, "dscFuncao");
      c.info_contrato.funcao.cod_cbo = Str(leitor, "codCBO");
    }
  }
  if (!leitor.RExtrai(8, "remuneracao").empty()) {
    c.remuneracao.vr_sal_fx = Decimal(leitor.RCampo(TipoCampo::tcDe2, "vrSalFx"));
    c.remuneracao.und_sal_fixo = StrToTpUndSalFixo(Str(leitor, "undSalFixo"));
    c.remuneracao.dsc_sal_var = Str(leitor, "dscSalVar");
  }
  if (!leitor.RExtrai(8, "duracao").empty()) {
    // Read through CodigoDecimal, so "02" becomes "2", has index 1 in the list of StrToTpContr and
    // gives PrazoDeterminado.
    c.duracao.tp_contr = StrToTpContr(CodigoDecimal(leitor, "tpContr"));
    c.duracao.dt_term = Data(leitor, "dtTerm");
    const std::string clausula = Str(leitor, "clauAssec");
    // When both spellings come back empty, StrToSimNao receives an empty text and gives tpNao. The
    // initial value of the field is tpSim, so a duracao group without the clause and a contract
    // without duracao end differently.
    c.duracao.clau_assec = StrToSimNao(clausula.empty() ? Str(leitor, "clauAsseg") : clausula);
  }
  if (!leitor.RExtrai(8, "localTrabGeral").empty()) {
    c.local_trab_geral.tp_insc = StrToTpInsc(CodigoDecimal(leitor, "tpInsc"));
    c.local_trab_geral.nr_insc = Str(leitor, "nrInsc");
    c.local_trab_geral.cnae = Str(leitor, "cnae");
  }
  if (!leitor.RExtrai(8, "horContratual").empty()) {
    // The group's own fields first: the item loops below move the group.
    c.hor_contratual.qtd_hrs_sem = Int(leitor, "qtdHrsSem");
    c.hor_contratual.tp_jornada = StrToTpJornada(Str(leitor, "tpJornada"));
    c.hor_contratual.dsc_tp_jorn = Str(leitor, "dscTpJorn");
    // An empty tmpParc gives tpNenhum here, whereas a contract without horContratual keeps the
    // initial tpNaoeTempoParcial.
    c.hor_contratual.tmp_parc = StrToTpTmpParc(Str(leitor, "tmpParc"));
    // Each horario is cut from level 8 and its intervals from level 9, so
    // the next horario is found in the untouched level 8.
    for (int i = 1; !leitor.RExtrai(9, "horario", "", i).empty(); ++i) {
      // The reference holds until the next emplace_back on horario, which may move the elements.
      // The inner loop grows just the interval list of h, so h stays valid through this pass.
      Contrato::Horario& h = c.hor_contratual.horario.emplace_back();
      h.dia = StrToTpDia(Str(leitor, "dia"));
      h.cod_hor_contrat = Str(leitor, "codHorContrat");
      h.hr_entr = Str(leitor, "hrEntr");
      h.hr_saida = Str(leitor, "hrSaida");
      h.dur_jornada = Int(leitor, "durJornada");
      h.per_hor_flexivel = Str(leitor, "perHorFlexivel");
      // The fields of the horario have to be read before this loop, since each cut at level 10
      // makes an interval the current group. Numbering restarts at 1 for every horario.
      for (int j = 1; !leitor.RExtrai(10, "horarioIntervalo", "", j).empty(); ++j) {
        Contrato::HorarioIntervalo& intervalo = h.horario_intervalo.emplace_back();
        intervalo.dur_interv = Int(leitor, "durInterv");
        intervalo.ini_interv = Str(leitor, "iniInterv");
        intervalo.term_interv = Str(leitor, "termInterv");
      }
    }
  }
}

// One event: level 3 holds the evento element. Its items are cut from
// levels 4 and deeper, so level 3 stays for the tot elements.
void LerEvento(Leitor& leitor, RetEventosCollectionItem& ev) {
  // The && keeps level 5 from being cut when there is no eSocial in level 4, where it would
  // otherwise be searched in an element that does not belong to this event.
  if (!leitor.RExtrai(4, "eSocial").empty() && !leitor.RExtrai(5, "retornoEvento").empty()) {
    if (!leitor.RExtrai(6, "ideEmpregador").empty()) LerInscricao(leitor, ev.ide_empregador);
    if (!leitor.RExtrai(6, "recepcao").empty()) {
      ev.recepcao.tp_amb = StrToTipoAmbiente(Str(leitor, "tpAmb"));
      ev.recepcao.dh_recepcao = DataHoraCampo(leitor, "dhRecepcao");
      ev.recepcao.versao_aplic_recepcao = Str(leitor, "versaoAppRecepcao");
      ev.recepcao.protocolo = Str(leitor, "protocoloEnvioLote");
    }
    if (!leitor.RExtrai(6, "processamento").empty()) {
      ev.processamento.cd_resposta = Int(leitor, "cdResposta");
      ev.processamento.desc_resposta = Str(leitor, "descResposta");
      ev.processamento.versao_aplic_proc_lote = Str(leitor, "versaoAppProcessamento");
      ev.processamento.dh_processamento = DataHoraCampo(leitor, "dhProcessamento");
      // The plain fields of processamento are read above because this cut moves the current group.
      // The occurrences use levels 7 and 8, so recibo can still be cut from the retornoEvento in
      // level 5.
      if (!leitor.RExtrai(7, "ocorrencias").empty()) {
        for (int i = 1; !leitor.RExtrai(8, "ocorrencia", "", i).empty(); ++i) {
          ev.processamento.ocorrencias.push_back(LerOcorrencia(leitor));
        }
      }
    }
    if (!leitor.RExtrai(6, "recibo").empty()) {
      ev.recibo.nr_recibo = Str(leitor, "nrRecibo");
      ev.recibo.hash = Str(leitor, "hash");
      if (!leitor.RExtrai(7, "contrato").empty()) LerContrato(leitor, ev.recibo.contrato);
    }
  }
  // Reuses level 4, which held eSocial until now, so everything from the event's own document must
  // have been read by this point.
  for (int i = 1; !leitor.RExtrai(4, "tot", "", i).empty(); ++i) {
    TotItem& tot = ev.tot.emplace_back();
    tot.tipo = leitor.RAtributo("tipo=", "tot");
    const std::string& elemento = leitor.Nivel(4);
    // Takes what lies between the end of the opening tag and the closing tag. In <tot
    // tipo="S5002"><x/></tot> inicio is 17 and fim is 22, so 4 characters from position 18 are
    // kept: <x/>.
    const std::size_t inicio = elemento.find('>');
    const std::size_t fim = elemento.find(kFimTot);
    // fim > inicio keeps the length from wrapping below zero, as it is unsigned. If either mark is
    // missing, xml stays empty and TratarResposta writes no file for this totalizer.
    if (inicio != std::string::npos && fim != std::string::npos && fim > inicio) {
      tot.xml = elemento.substr(inicio + 1, fim - inicio - 1);
    }
  }
}

// The same reading on the tree of a well-formed answer.
std::string Str(const ArvoreXml& a, std::size_t e, std::string_view tag) { return a.Campo(e, tag); }
// The tree forms name the element they read from, so nothing here depends on a current group, and
// reading one group does not disturb another.
int Int(const ArvoreXml& a, std::size_t e, std::string_view tag) {
  return Inteiro(CampoArvore(a, e, TipoCampo::tcInt, tag));
}
DateTime Data(const ArvoreXml& a, std::size_t e, std::string_view tag) {
  return DataHoraDe(CampoArvore(a, e, TipoCampo::tcDat, tag));
}
DateTime DataHoraCampo(const ArvoreXml& a, std::size_t e, std::string_view tag) {
  return DataHoraDe(CampoArvore(a, e, TipoCampo::tcDatHor, tag));
}
std::string CodigoDecimal(const ArvoreXml& a, std::size_t e, std::string_view tag) {
  return TextoDoNumero(Decimal(CampoArvore(a, e, TipoCampo::tcDe2, tag)));
}

// Marks an element that was not found. Indexes are compared with it and not with 0.
constexpr std::size_t kNenhum = ArvoreXml::kNenhum;

// Fills the same fields as the Leitor form. Each group is looked up as a direct child of contrato,
// so a tag of the same name deeper down, such as the codCBO of cargo and of funcao, is not mixed
// up.
void LerContrato(const ArvoreXml& a, std::size_t contrato, Contrato& c) {
  if (const std::size_t e = a.Filho(contrato, "ideEmpregador"); e != kNenhum) LerInscricao(a, e, c.ide_empregador);
  if (const std::size_t e = a.Filho(contrato, "trabalhador"); e != kNenhum) {
    c.trabalhador.cpf_trab = Str(a, e, "cpfTrab");
    c.trabalhador.nis_trab = Str(a, e, "nisTrab");
    c.trabalhador.nm_trab = Str(a, e, "nmTrab");
  }
  if (const std::size_t e = a.Filho(contrato, "infoDeficiencia"); e != kNenhum) {
    c.info_deficiencia.info_cota = Str(a, e, "infoCota");
  }
  if (const std::size_t e = a.Filho(contrato, "vinculo"); e != kNenhum) c.vinculo.matricula = Str(a, e, "matricula");
  if (const std::size_t e = a.Filho(contrato, "infoCeletista"); e != kNenhum) {
    c.info_celetista.dt_adm = Data(a, e, "dtAdm");
    c.info_celetista.tp_reg_jor = StrToTpRegJor(Str(a, e, "tpRegJor"));
    c.info_celetista.dt_base = Int(a, e, "dtBase");
    c.info_celetista.cnpj_sind_categ_prof = Str(a, e, "cnpjSindCategProf");
  }
  if (const std::size_t e = a.Filho(contrato, "infoEstatutario"); e != kNenhum) {
    c.info_estatutario.dt_posse = Data(a, e, "dtPosse");
    c.info_estatutario.dt_exercicio = Data(a, e, "dtExercicio");
  }
  if (const std::size_t e = a.Filho(contrato, "infoContrato"); e != kNenhum) {
    c.info_contrato.cod_categ = Str(a, e, "codCateg");
    if (const std::size_t g = a.Filho(e, "cargo"); g != kNenhum) {
      c.info_contrato.cargo.cod_cargo = Str(a, g, "codCargo");
      c.info_contrato.cargo.nm_cargo = Str(a, g, "nmCargo");
      c.info_contrato.cargo.cod_cbo = Str(a, g, "codCBO");
    }
    if (const std::size_t g = a.Filho(e, "funcao"); g != kNenhum) {
      c.info_contrato.funcao.cod_funcao = Str(a, g, "codFuncao");
      // Tests whether the element exists, not whether it has text: a present but empty nmFuncao
      // stays empty here, while the Leitor form goes on to dscFuncao in that case. The clause of
      // duracao below differs in the same way.
      c.info_contrato.funcao.nm_funcao =
          a.Filho(g, "nmFuncao") != kNenhum ? Str(a, g, "nmFuncao") : Str(a, g, "dscFuncao");
      c.info_contrato.funcao.cod_cbo = Str(a, g, "codCBO");
    }
  }
  if (const std::size_t e = a.Filho(contrato, "remuneracao"); e != kNenhum) {
    c.remuneracao.vr_sal_fx = Decimal(CampoArvore(a, e, TipoCampo::tcDe2, "vrSalFx"));
    c.remuneracao.und_sal_fixo = StrToTpUndSalFixo(Str(a, e, "undSalFixo"));
    c.remuneracao.dsc_sal_var = Str(a, e, "dscSalVar");
  }
  if (const std::size_t e = a.Filho(contrato, "duracao"); e != kNenhum) {
    c.duracao.tp_contr = StrToTpContr(CodigoDecimal(a, e, "tpContr"));
    c.duracao.dt_term = Data(a, e, "dtTerm");
    c.duracao.clau_assec =
        StrToSimNao(a.Filho(e, "clauAssec") != kNenhum ? Str(a, e, "clauAssec") : Str(a, e, "clauAsseg"));
  }
  if (const std::size_t e = a.Filho(contrato, "localTrabGeral"); e != kNenhum) {
    c.local_trab_geral.tp_insc = StrToTpInsc(CodigoDecimal(a, e, "tpInsc"));
    c.local_trab_geral.nr_insc = Str(a, e, "nrInsc");
    c.local_trab_geral.cnae = Str(a, e, "cnae");
  }
  if (const std::size_t e = a.Filho(contrato, "horContratual"); e != kNenhum) {
    c.hor_contratual.qtd_hrs_sem = Int(a, e, "qtdHrsSem");
    c.hor_contratual.tp_jornada = StrToTpJornada(Str(a, e, "tpJornada"));
    c.hor_contratual.dsc_tp_jorn = Str(a, e, "dscTpJorn");
    c.hor_contratual.tmp_parc = StrToTpTmpParc(Str(a, e, "tmpParc"));
    for (std::size_t g = a.Filho(e, "horario"); g != kNenhum; g = a.Proximo(g)) {
      Contrato::Horario& h = c.hor_contratual.horario.emplace_back();
      h.dia = StrToTpDia(Str(a, g, "dia"));
      h.cod_hor_contrat = Str(a, g, "codHorContrat");
      h.hr_entr = Str(a, g, "hrEntr");
      h.hr_saida = Str(a, g, "hrSaida");
      h.dur_jornada = Int(a, g, "durJornada");
      h.per_hor_flexivel = Str(a, g, "perHorFlexivel");
      // The search starts from g, so the intervals found belong to this horario and are appended
      // to h in document order.
      for (std::size_t k = a.Filho(g, "horarioIntervalo"); k != kNenhum; k = a.Proximo(k)) {
        Contrato::HorarioIntervalo& intervalo = h.horario_intervalo.emplace_back();
        intervalo.dur_interv = Int(a, k, "durInterv");
        intervalo.ini_interv = Str(a, k, "iniInterv");
        intervalo.term_interv = Str(a, k, "termInterv");
      }
    }
  }
}

// One event: the retornoEvento document inside the evento element (whether
// or not a retornoEvento wrapper holds it), then its totalizers.
void LerEvento(const ArvoreXml& a, std::size_t evento, RetEventosCollectionItem& ev) {
  // Searched at any depth below evento, which is what makes the wrapper optional. Without an
  // eSocial, r becomes kNenhum and the event keeps its initial values apart from the fields its
  // caller sets and its totalizers.
  const std::size_t esocial = a.Descendente(evento, "eSocial");
  const std::size_t r = esocial == kNenhum ? kNenhum : a.Filho(esocial, "retornoEvento");
  if (r != kNenhum) {
    if (const std::size_t e = a.Filho(r, "ideEmpregador"); e != kNenhum) LerInscricao(a, e, ev.ide_empregador);
    if (const std::size_t e = a.Filho(r, "recepcao"); e != kNenhum) {
      ev.recepcao.tp_amb = StrToTipoAmbiente(Str(a, e, "tpAmb"));
      ev.recepcao.dh_recepcao = DataHoraCampo(a, e, "dhRecepcao");
      ev.recepcao.versao_aplic_recepcao = Str(a, e, "versaoAppRecepcao");
      ev.recepcao.protocolo = Str(a, e, "protocoloEnvioLote");
    }
    if (const std::size_t e = a.Filho(r, "processamento"); e != kNenhum) {
      ev.processamento.cd_resposta = Int(a, e, "cdResposta");
      ev.processamento.desc_resposta = Str(a, e, "descResposta");
      ev.processamento.versao_aplic_proc_lote = Str(a, e, "versaoAppProcessamento");
      ev.processamento.dh_processamento = DataHoraCampo(a, e, "dhProcessamento");
      const std::size_t ocorrencias = a.Filho(e, "ocorrencias");
      for (std::size_t o = a.Filho(ocorrencias, "ocorrencia"); o != kNenhum; o = a.Proximo(o)) {
        ev.processamento.ocorrencias.push_back(LerOcorrencia(a, o));
      }
    }
    if (const std::size_t e = a.Filho(r, "recibo"); e != kNenhum) {
      ev.recibo.nr_recibo = Str(a, e, "nrRecibo");
      ev.recibo.hash = Str(a, e, "hash");
      if (const std::size_t c = a.Filho(e, "contrato"); c != kNenhum) LerContrato(a, c, ev.recibo.contrato);
    }
  }
  // Totalizers are children of evento itself and lie outside the r test above, so they are
  // collected even for an event with no readable retornoEvento.
  for (std::size_t t = a.Filho(evento, "tot"); t != kNenhum; t = a.Proximo(t)) {
    TotItem& tot = ev.tot.emplace_back();
    tot.tipo = a.Atributo(t, "tipo");
    tot.xml = a.Conteudo(t);
  }
}

bool LerRetConsultaLoteXml(const ArvoreXml& a, RetConsultaLote& ret) {
  // Searching below the root for the element accepts it under any outer element. Its absence is
  // the one case that returns false here; a field that cannot be read leaves by exception and
  // becomes false in LerRetConsultaLote.
  const std::size_t r = a.Descendente(a.Raiz(), "retornoProcessamentoLoteEventos");
  if (r == kNenhum) return false;
  if (const std::size_t e = a.Filho(r, "ideEmpregador"); e != kNenhum) LerInscricao(a, e, ret.ide_empregador);
  if (const std::size_t e = a.Filho(r, "ideTransmissor"); e != kNenhum) LerInscricao(a, e, ret.ide_transmissor);
  if (const std::size_t e = a.Filho(r, "status"); e != kNenhum) LerStatus(a, e, ret.status);
  if (const std::size_t e = a.Filho(r, "dadosRecepcaoLote"); e != kNenhum) {
    LerDadosRecepcaoLote(a, e, ret.dados_rec_lote);
  }
  if (const std::size_t e = a.Filho(r, "dadosProcessamentoLote"); e != kNenhum) {
    ret.dados_proc_lote.versao_aplic_proc_lote = Str(a, e, "versaoAplicativoProcessamentoLote");
  }
  const std::size_t eventos = a.Filho(r, "retornoEventos");
  for (std::size_t evento = a.Filho(eventos, "evento"); evento != kNenhum; evento = a.Proximo(evento)) {
    // Blanks around the value are dropped, so " true " counts as true and a blank attribute as not
    // duplicated. BooleanoDe may raise, and it runs before emplace_back so that no half-filled
    // event is left at the end of the list.
    const std::string evt_dupl = std::string(TrimBlanks(a.Atributo(evento, "evtDupl")));
    const bool duplicado = !evt_dupl.empty() && BooleanoDe(evt_dupl);
    RetEventosCollectionItem& ev = ret.ret_eventos.emplace_back();
    ev.id = a.Atributo(evento, "Id");
    ev.evt_dupl = duplicado;
    ev.xml = a.Elemento(evento);
    LerEvento(a, evento, ev);
  }
  return true;
}

// The XML escape of a text placed inside an element.
std::string EscaparXml(std::string_view texto) {
  std::string out;
  out.reserve(texto.size());
  for (char c : texto) {
    switch (c) {
      // Each input character is looked at once, so the ampersand of an entity just written is not
      // escaped again: A&B becomes A&amp;B. Bytes of multibyte UTF-8 characters are never equal to
      // these ASCII characters and pass through unchanged.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// The index in the list is the enumerator's value: "3" has index 2 and gives rjFuncoesGerencia.
TpTpRegJor StrToTpRegJor(std::string_view texto) {
  static constexpr std::string_view kCodigos[] = {"1", "2", "3", "4"};
  const int i = IndiceDoCodigo(texto, kCodigos);
  return i < 0 ? TpTpRegJor::rjSubmetidoHorarioTrabalho : static_cast<TpTpRegJor>(i);
}

TpUndSalFixo StrToTpUndSalFixo(std::string_view texto) {
  static constexpr std::string_view kCodigos[] = {"1", "2", "3", "4", "5", "6", "7"};
  const int i = IndiceDoCodigo(texto, kCodigos);
  return i < 0 ? TpUndSalFixo::sfPorHora : static_cast<TpUndSalFixo>(i);
}

TpTpContr StrToTpContr(std::string_view texto) {
  static constexpr std::string_view kCodigos[] = {"1", "2", "3"};
  const int i = IndiceDoCodigo(texto, kCodigos);
  return i < 0 ? TpTpContr::PrazoIndeterminado : static_cast<TpTpContr>(i);
}

TpSimNao StrToSimNao(std::string_view texto) {
  // Must come before the search: an empty text is not in the list, and the fallback for unlisted
  // texts is tpSim. So "" and "n" give tpNao, while "s" and "X" give tpSim.
  if (texto.empty()) return TpSimNao::tpNao;
  static constexpr std::string_view kCodigos[] = {"S", "N"};
  const int i = IndiceDoCodigo(texto, kCodigos);
  return i < 0 ? TpSimNao::tpSim : static_cast<TpSimNao>(i);
}

TpTpJornada StrToTpJornada(std::string_view texto) {
  // The list skips "8", so "9" has index 7 and gives tjDemaisTiposJornada, while "8" is unlisted
  // and gives tjCodigo1.
  static constexpr std::string_view kCodigos[] = {"1", "2", "3", "4", "5", "6", "7", "9"};
  const int i = IndiceDoCodigo(texto, kCodigos);
  return i < 0 ? TpTpJornada::tjCodigo1 : static_cast<TpTpJornada>(i);
}

TpTmpParc StrToTpTmpParc(std::string_view texto) {
  if (texto.empty()) return TpTmpParc::tpNenhum;
  // This list starts at "0", so code and index agree: "2" gives tpLimitado30Horas. tpNenhum has
  // value 4, past the end of the list, and is reached through the empty text alone.
  static constexpr std::string_view kCodigos[] = {"0", "1", "2", "3"};
  const int i = IndiceDoCodigo(texto, kCodigos);
  return i < 0 ? TpTmpParc::tpNaoeTempoParcial : static_cast<TpTmpParc>(i);
}

TpTpDia StrToTpDia(std::string_view texto) {
  static constexpr std::string_view kCodigos[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
  const int i = IndiceDoCodigo(texto, kCodigos);
  return i < 0 ? TpTpDia::diSegundaFeira : static_cast<TpTpDia>(i);
}

namespace {

// The positional reading of a text that is not well-formed XML.
bool LerRetConsultaLoteTexto(const std::string& texto, RetConsultaLote& ret) {
  Leitor leitor;
  // Decoding first turns markup that arrived escaped, such as &lt;evento&gt;, into tags that the
  // Leitor can find.
  leitor.SetArquivo(DecodificarEntidadesXml(texto));
  {
    // Level 1 holds the whole answer and stays untouched, so every group below is cut from it into
    // level 2, one replacing the other. Events take level 3 and their contents the deeper ones.
    if (leitor.RExtrai(1, "retornoProcessamentoLoteEventos").empty()) return false;
    if (!leitor.RExtrai(2, "ideEmpregador").empty()) LerInscricao(leitor, ret.ide_empregador);
    if (!leitor.RExtrai(2, "ideTransmissor").empty()) LerInscricao(leitor, ret.ide_transmissor);
    if (!leitor.RExtrai(2, "status").empty()) {
      ret.status.cd_resposta = Int(leitor, "cdResposta");
      ret.status.desc_resposta = Str(leitor, "descResposta");
      ret.status.tempo_estimado_conclusao = Int(leitor, "tempoEstimadoConclusao");
      // The occurrences of the batch use levels 3 and 4. Those levels are free again when the
      // events are read.
      if (!leitor.RExtrai(3, "ocorrencias").empty()) {
        for (int i = 1; !leitor.RExtrai(4, "ocorrencia", "", i).empty(); ++i) {
          ret.status.ocorrencias.push_back(LerOcorrencia(leitor));
        }
      }
    }
    if (!leitor.RExtrai(2, "dadosRecepcaoLote").empty()) {
      ret.dados_rec_lote.dh_recepcao = DataHoraCampo(leitor, "dhRecepcao");
      ret.dados_rec_lote.versao_aplic_recepcao = Str(leitor, "versaoAplicativoRecepcao");
      ret.dados_rec_lote.protocolo = Str(leitor, "protocoloEnvio");
    }
    if (!leitor.RExtrai(2, "dadosProcessamentoLote").empty()) {
      ret.dados_proc_lote.versao_aplic_proc_lote = Str(leitor, "versaoAplicativoProcessamentoLote");
    }
    if (!leitor.RExtrai(2, "retornoEventos").empty()) {
      for (int i = 1; !leitor.RExtrai(3, "evento", "", i).empty(); ++i) {
        // evtDupl is checked before the event joins the list, so an event
        // with a bad one is not kept.
        const std::string evt_dupl = leitor.RAtributo("evtDupl=", "evento");
        const bool duplicado = !evt_dupl.empty() && BooleanoDe(evt_dupl);
        RetEventosCollectionItem& ev = ret.ret_eventos.emplace_back();
        // Id, like evtDupl, is an attribute of the evento in level 3 and is read before LerEvento
        // makes deeper groups current.
        ev.id = leitor.RAtributo("Id=", "evento");
        ev.evt_dupl = duplicado;
        LerEvento(leitor, ev);
      }
    }
    return true;
  }
}

}  // namespace

bool LerRetConsultaLote(const std::string& texto, RetConsultaLote& ret) {
  // Covers both readers: the error BooleanoDe raises, a variant holding another type, and any
  // other standard exception all end as false. Nothing is rolled back, and ret is not emptied
  // first, so events are appended to what it already holds; pass a fresh record, as
  // ConsultaLote::Clear provides.
  try {
    ArvoreXml arvore;
    // Once the text parses as XML the tree reader's result is final. A well-formed document
    // without the expected element returns false and is not tried again with the Leitor.
    if (arvore.Ler(texto)) return LerRetConsultaLoteXml(arvore, ret);
    return LerRetConsultaLoteTexto(texto, ret);
  } catch (const std::exception&) {
    return false;
  }
}

std::string NomeArquivoSeguro(std::string_view nome) {
  std::string seguro;
  seguro.reserve(nome.size());
  for (std::size_t i = 0; i < nome.size(); ++i) {
    const char c = nome[i];
    // Plain ranges are used instead of the character functions of the C library, so the result
    // does not change with the locale and accented letters are replaced.
    const bool letra = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digito = c >= '0' && c <= '9';
    if (letra || digito || c == '.' || c == '-' || c == '_') {
      seguro += c;
      continue;
    }
    // One "_" per character: the continuation bytes of a UTF-8 sequence go
    // with its first byte.
    seguro += '_';
    // The two top bits are both set in the first byte of a multibyte sequence, and continuation
    // bytes have them as 10. For the two bytes C3 A9, the first writes "_" and the loop skips the
    // second, giving one "_". A continuation byte with no first byte before it gets its own.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0xC0) {
      while (i + 1 < nome.size() && (static_cast<unsigned char>(nome[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return seguro;
}

bool TipoTotalizador(std::string_view tipo) {
  // The prefix is optional in both parts: "S-5002", "s5002", "-5002" and "5002" all reduce to
  // "5002" and are accepted, while "S50021" is left with five digits and is refused.
  if (!tipo.empty() && (tipo[0] == 'S' || tipo[0] == 's')) tipo.remove_prefix(1);
  if (!tipo.empty() && tipo[0] == '-') tipo.remove_prefix(1);
  // The size test also rejects an empty remainder, for which all_of alone would be true.
  return tipo.size() == 4 && std::all_of(tipo.begin(), tipo.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// During construction a virtual call reaches this class's own Clear at most, and the qualified
// name makes that explicit. A derived class has to set its own values in its own constructor.
ConsultaLote::ConsultaLote(DocEngine& owner) : EsocialWebService(owner) { ConsultaLote::Clear(); }

void ConsultaLote::Clear() {
  // The base is cleared first so that the values set below are the ones that remain.
  EsocialWebService::Clear();
  layout_ = LayOut::LayConsultaLoteEventos;
  status_ = StatusEsocial::stConsultaLote;
  arq_env_ = "ped-sit";
  arq_resp_ = "sit";
  // The readers append to the event and occurrence lists, so a fresh record is needed before each
  // answer or results of the previous query would stay in front of the new ones.
  ret_consulta_lote_ = RetConsultaLote{};
}

void ConsultaLote::DefinirServicoEAction() {
  servico_ = std::string(kAcaoConsulta);
  // Derived from servico_, so the line above has to run first.
  soap_action_ = std::string(TrimBlanks(servico_));
}

void ConsultaLote::DefinirDadosMsg() {
  std::string xml = "<eSocial xmlns=\"";
  xml += kNamespaceConsulta;
  // The protocol is escaped because it is set from outside through set_protocolo, and a character
  // such as "<" in it would break the document.
  xml += "\"><consultaLoteEventos><protocoloEnvio>" + EscaparXml(protocolo_) +
         "</protocoloEnvio></consultaLoteEventos></eSocial>";
  dados_msg_ = std::move(xml);
}

void ConsultaLote::MontarEnvelopeSoap() {
  MontarEnvelopeEsocial(kNamespaceServicoConsulta, "ConsultarLoteEventos", "consulta");
}

bool ConsultaLote::TratarResposta() {
  ret_ws_ = ConteudoDoResultado("ConsultarLoteEventosResult");
  // The readers expect UTF-8, so an answer that is not valid UTF-8 is taken as Windows-1252 and
  // converted. The conversion goes to the reader alone, and ret_ws_ keeps the text as extracted.
  // The returned bool is dropped on purpose of the loop below, which works on whatever events were
  // read.
  LerRetConsultaLote(IsValidUtf8(ret_ws_) ? ret_ws_ : Cp1252ToUtf8(ret_ws_), ret_consulta_lote_);
  if (owner_.Parametros().salvar) {
    for (const RetEventosCollectionItem& ev : ret_consulta_lote_.ret_eventos) {
      for (const TotItem& tot : ev.tot) {
        if (tot.xml.empty()) continue;
        // The name comes from the answer: a type that is not a totalizer's
        // could name a file of another kind ("-env-lot", "-rec"). The
        // totalizer stays in the event's part of the answer.
        if (!TipoTotalizador(tot.tipo)) {
          // Both texts come from the answer, so they are cut to 64 bytes and then cleaned, which
          // keeps the log entry short and on one line. Cleaning after the cut also replaces a
          // UTF-8 character split by it.
          owner_.FazerLog("Totalizador de tipo desconhecido não gravado em arquivo: evento " +
                          NomeArquivoSeguro(ev.id.substr(0, 64)) + " tipo " +
                          NomeArquivoSeguro(tot.tipo.substr(0, 64)));
          continue;
        }
        // Event Id "ID1" with type "S5002" is written as ID1-S5002.xml. Cleaning the name could
        // not stand in for the type check above, because letters and hyphens pass through it
        // unchanged.
        owner_.Gravar(NomeArquivoSeguro(ev.id + "-" + tot.tipo + ".xml"), tot.xml);
      }
    }
  }
  return true;
}

std::string ConsultaLote::MontarMsgLog() {
  const RetConsultaLote& r = ret_consulta_lote_;
  // The status and times logged are those of the batch, not of single events, so this has meaning
  // after TratarResposta has filled the record.
  return MontarMsgLogEsocial(r.dados_rec_lote.versao_aplic_recepcao, r.status.cd_resposta, r.status.desc_resposta,
                             r.dados_rec_lote.dh_recepcao);
}

std::string ConsultaLote::PrefixoArquivo() {
  // Without a protocol the request and the answer share one time stamp.
  if (protocolo_.empty()) return EsocialWebService::PrefixoArquivo();
  std::string prefixo = NomeArquivoSeguro(protocolo_);
  // Besides returning the prefix, this sets the name of the answer file: protocol "1.2.345" gives
  // the prefix "1.2.345" and path_nome_ "1.2.345-sit.xml". arq_resp_ must already hold the value
  // given by Clear.
  path_nome_ = prefixo + "-" + arq_resp_ + ".xml";
  return prefixo;
}

}  // namespace orvo
