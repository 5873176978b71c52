#include "esocial/esocial_engine.h"

#include <filesystem>

#include "esocial/schemas_esocial.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "webservices/http_transport_settings.h"

namespace orvo {

// The settings object takes a reference to *ssl_, so ssl_ has to be declared before configuracoes_
// in the class: members are initialised in declaration order. The lambda given to WebServices
// reads eventos_ when it is called, so a batch holds the events present at that moment, in
// container order.
EsocialEngine::EsocialEngine()
    : ssl_(std::make_unique<DocSSL>()), configuracoes_(std::make_unique<ConfiguracoeseSocial>(*ssl_)) {
  ssl_->SetSSLDgst(SSLDgst::dgstSHA256);
  eventos_ = std::make_unique<Eventos>(*this);
  web_services_ = std::make_unique<WebServices>(*this, [this] {
    std::vector<std::string> textos;
    for (const auto& [tipo, evento] : eventos_->EventosEmOrdem()) textos.push_back(evento->XML());
    return textos;
  });
}

// The parts go before what they use: pre-signing first, because it shares the key of ssl_, then
// the events and calls, then the transport that refers to ssl_, and ssl_ last.
EsocialEngine::~EsocialEngine() {
  pre_assinatura_.reset();
  eventos_.reset();
  web_services_.reset();
  transporte_.reset();
  configuracoes_.reset();
  ssl_.reset();
}

std::string EsocialEngine::GetNameSpaceURI() const {
  return " http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0";
}

ParametrosWebServices EsocialEngine::Parametros() const {
  const ConfiguracoeseSocial& c = *configuracoes_;
  ParametrosWebServices p;
  p.producao_restrita = c.web_services.ambiente == TipoAmbiente::taHomologacao;
  p.versao_df = ValorVersaoeSocial(c.geral.versao_df);
  p.versao_df_nome = std::string(VersaoeSocialToStr(c.geral.versao_df));
  p.ini_servicos = c.arquivos.ini_servicos;
  // With no endpoint file configured, the table is looked for beside the program: a resource_name
  // of "X" gives "X.ini" in the program folder.
  if (p.ini_servicos.empty()) {
    p.ini_servicos = Utf8FromPath(PathFromUtf8(ProgramFolder()) / PathFromUtf8(c.web_services.resource_name + ".ini"));
  }
  p.salvar = c.geral.salvar;
  p.salvar_soap = c.web_services.salvar;
  p.path_salvar = c.arquivos.PathSalvar();
  p.path_schemas = c.arquivos.PathSchemas();
  p.verificar_validade = c.certificados.verificar_validade;
  p.exibir_erro_schema = c.geral.exibir_erro_schema;
  p.id_empregador = c.geral.id_empregador;
  p.id_transmissor = c.geral.id_transmissor;
  const Empregador tipo = c.geral.tipo_empregador;
  p.empregador_pessoa_fisica = tipo == Empregador::tePessoaFisica;
  p.empregador_orgao_publico = tipo != Empregador::tePessoaJuridica && tipo != Empregador::teOrgaoPublico;
  return p;
}

DocSSLHttpClass& EsocialEngine::Transporte() {
  // The transport options are read only here, so changing those settings after the first call has
  // no effect on this engine.
  if (transporte_ == nullptr) transporte_ = CreateHttpTransport(*ssl_, HttpTransportOptionsFromSettings());
  return *transporte_;
}

ContextoAssinatura EsocialEngine::ContextoDeAssinatura() const {
  ContextoAssinatura contexto;
  contexto.ssl = ssl_.get();
  contexto.versao = configuracoes_->geral.versao_df;
  contexto.pastas_schemas = PastasSchemas(configuracoes_->arquivos.PathSchemas());
  contexto.exibir_erro_schema = configuracoes_->geral.exibir_erro_schema;
  return contexto;
}

bool EsocialEngine::IniciarPreAssinatura(unsigned trabalhadores) {
  // Once workers exist, a further call returns true and ignores its worker count. When Criar gives
  // null the result is false, and a later call tries again.
  if (pre_assinatura_ == nullptr) pre_assinatura_ = PreAssinaturaEventos::Criar(ContextoDeAssinatura(), trabalhadores);
  return pre_assinatura_ != nullptr;
}

std::optional<EventoAssinado> EsocialEngine::PreAssinado(const std::string& texto) {
  // An empty result means the caller has to sign the event itself, as SetXML does.
  if (pre_assinatura_ == nullptr) return std::nullopt;
  return pre_assinatura_->Retirar(texto);
}

// The key is held for the request: its TLS handshake may sign with it while
// pre-signing workers share it.
bool EsocialEngine::Enviar(int grupo) {
  web_services_->envio_lote().Clear();
  // The lock lasts until the function returns or Envia throws, so a failed request also frees the
  // key for the workers.
  std::unique_lock<std::mutex> vez = ssl_->TravarChave();
  return web_services_->Envia(grupo);
}

bool EsocialEngine::Consultar(const std::string& protocolo) {
  std::unique_lock<std::mutex> vez = ssl_->TravarChave();
  return web_services_->Consultar(protocolo);
}

double ValorVersaoeSocial(VersaoeSocial versao) {
  switch (versao) {
    case VersaoeSocial::ve02_05_00: return 2.05;
    case VersaoeSocial::veS01_00_00: return 10.0;
    case VersaoeSocial::veS01_01_00: return 10.1;
    case VersaoeSocial::veS01_02_00: return 10.2;
    case VersaoeSocial::veS01_03_00: return 10.3;
  }
  return 0;
}

void SelectPlatformLibraries(ConfiguracoeseSocial& config) {
  config.geral.SetSSLLib(SSLLib::libOpenSSL);
  config.geral.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  config.geral.SetSSLHttpLib(SSLHttpLib::httpOpenSSL);
  config.geral.SetSSLXmlSignLib(DocSSL::SSLXmlSignLib::xsLibXml2);
}

}  // namespace orvo
