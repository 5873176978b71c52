// A batch query as the eSocial query service takes it (SOAP action and
// envelope), for the transport tests of both libraries.
#pragma once

namespace orvo {

inline constexpr const char* kAcaoConsulta =
    "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/retornoProcessamento/v1_1_0/"
    "ServicoConsultarLoteEventos/ConsultarLoteEventos";
inline constexpr const char* kEnvelopeConsulta =
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:v1=\"http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/consulta/retornoProcessamento/"
    "v1_1_0\"><soapenv:Header/><soapenv:Body><v1:ConsultarLoteEventos><v1:consulta>"
    "<eSocial xmlns=\"http://www.esocial.gov.br/schema/lote/eventos/envio/consulta/retornoProcessamento/v1_0_0\">"
    "<consultaLoteEventos><protocoloEnvio>1.2.202612.0000000000000000001</protocoloEnvio></consultaLoteEventos>"
    "</eSocial></v1:consulta></v1:ConsultarLoteEventos></soapenv:Body></soapenv:Envelope>";

}  // namespace orvo
