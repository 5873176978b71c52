// Building the eSocial engine of a command: libraries of this platform, the
// certificate the user picks, and the employer and transmitter ids.
#include <stdexcept>

#include "commands/comunicacao_esocial.h"
#include "esocial/esocial_engine.h"
#include "platform/date_time.h"

namespace orvo {

// Builds an engine ready for use or throws; on a throw the unique_ptr frees the half-configured
// engine.
std::unique_ptr<EsocialEngine> ComunicacaoEsocial::CreateEsocialEngine(const std::string& id_empregador) {
  auto engine = std::make_unique<EsocialEngine>();
  ConfiguracoeseSocial& config = engine->Configuracoes();
  SelectPlatformLibraries(config);
  config.arquivos.separar_por_cnpj = true;
  config.web_services.ambiente = TipoAmbiente::taProducao;

  // The platform libraries are chosen before this call, which needs them to reach the certificate.
  // An empty serial number means no choice was made and is checked before the certificate's dates
  // are read.
  config.certificados.SetNumeroSerie(engine->SSL().SelecionarCertificado());
  if (config.certificados.NumeroSerie().empty()) throw std::runtime_error("Certificado não informado");

  const DateTime vencimento = engine->SSL().CertDataVenc();
  // The comparison is strict, so a certificate is refused once its expiry moment has passed.
  if (vencimento < Now()) {
    throw std::runtime_error("Certificado Vencido - Vencimento: " + DateTimeToStrPtBr(vencimento));
  }
  // The employer comes from the caller's batch and the transmitter from the chosen certificate, so
  // the two ids may differ.
  config.geral.id_empregador = id_empregador;
  config.geral.id_transmissor = engine->SSL().CertCNPJ();
  config.geral.versao_df = VersaoeSocial::veS01_02_00;
  config.web_services.SetSSLType(SSLType::LT_TLSv1_2);
  logger_->info("Engine eSocial criada: empregador={} certificado={}", id_empregador,
                config.certificados.NumeroSerie());
  return engine;
}

}  // namespace orvo
