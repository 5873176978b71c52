#include "certificates/certificate_holder.h"

#include "certificates/certificado_x509.h"
#include "certificates/dados_certificado.h"

namespace orvo {

std::string HolderName(const X509* cert) {
  DadosCertificado dados;
  PreencherDadosCertificado(cert, dados);
  if (!dados.RazaoSocial().empty()) return dados.RazaoSocial();
  if (std::string cn = NomeComum(cert); !cn.empty()) return cn;
  return dados.SubjectName();
}

std::string HolderText(const X509* cert) {
  DadosCertificado dados;
  PreencherDadosCertificado(cert, dados);
  std::string text = HolderName(cert);
  const std::string& id = dados.CNPJ();
  if (id.size() == 11) {
    text += ", CPF " + id;
  } else if (!id.empty()) {
    text += ", CNPJ " + id;
  }
  return text;
}

}  // namespace orvo
