// Pre-signing inside the engine: the workers' outcomes against the same step
// run on the test's thread, with real signatures from a PKCS#12 file and real
// schema validation; what is never scheduled, dropped, or left at the end.
#include "esocial/pre_assinatura_eventos.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "esocial/esocial_engine.h"
#include "esocial/esocial_fixture.h"

namespace orvo {
namespace {

using testing::EventoId;
using testing::EventoXml;

const char kRaiz[] = "11222333";

class PreAssinaturaEventosTest : public testing::EngineTeste {
 protected:
  void SetUp() override { PrepararEngine(engine_, {"evtAdmissao", "evtDeslig"}); }

  // Textos: valid events, one that fails its schema, one the signer
  // refuses, and a text scheduled twice.
  static std::vector<std::string> Textos() {
    std::vector<std::string> textos;
    for (int i = 1; i <= 12; ++i) textos.push_back(EventoXml(i % 2 ? "evtAdmissao" : "evtDeslig", EventoId(kRaiz, i)));
    textos.insert(textos.begin() + 5,
                  "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtDeslig/v_S_01_02_00\"><evtDeslig Id=\"" +
                      EventoId(kRaiz, 90) + "\"><semIdeEvento/></evtDeslig></eSocial>");
    textos.insert(
        textos.begin() + 8,
        "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtAdmissao/v_S_01_02_00\"><evtAdmissao Id=\"" +
            EventoId(kRaiz, 91) + "\"><ideEvento></evtAdmissao></eSocial>");
    textos.push_back(textos[2]);
    return textos;
  }

  static void EsperarIguais(const EventoAssinado& esperado, const EventoAssinado& obtido) {
    EXPECT_EQ(obtido.xml, esperado.xml);
    EXPECT_EQ(obtido.id, esperado.id);
    EXPECT_EQ(obtido.xml_assinado, esperado.xml_assinado);
    EXPECT_EQ(obtido.xml_original, esperado.xml_original);
    EXPECT_EQ(obtido.erro_validacao, esperado.erro_validacao);
    EXPECT_EQ(obtido.erro_validacao_completo, esperado.erro_validacao_completo);
    ASSERT_EQ(obtido.falha == nullptr, esperado.falha == nullptr);
    if (esperado.falha == nullptr) return;
    const auto falha = [](const std::exception_ptr& p) -> std::pair<std::string, std::string> {
      try {
        std::rethrow_exception(p);
      } catch (const std::exception& e) {
        return {typeid(e).name(), e.what()};
      }
    };
    EXPECT_EQ(falha(obtido.falha), falha(esperado.falha));
  }

  EsocialEngine engine_;
};

TEST_F(PreAssinaturaEventosTest, WorkersGiveTheOutcomeOfTheStepOnTheCommandsThread) {
  ASSERT_NE(engine_.SSL().ChavePrivada(), nullptr);
  const std::vector<std::string> textos = Textos();
  std::vector<EventoAssinado> esperados;
  for (const std::string& t : textos) esperados.push_back(AssinarEValidarEvento(engine_.ContextoDeAssinatura(), t, ""));
  ASSERT_TRUE(esperados[0].xml.has_value() && esperados[0].falha == nullptr);
  ASSERT_TRUE(esperados[5].xml.has_value() && esperados[5].erro_validacao.has_value());  // signed, then invalid
  ASSERT_TRUE(!esperados[8].xml.has_value() && esperados[8].falha != nullptr);           // never signed

  for (unsigned trabalhadores : {1u, 2u, 4u}) {
    SCOPED_TRACE(trabalhadores);
    auto pre = PreAssinaturaEventos::Criar(engine_.ContextoDeAssinatura(), trabalhadores);
    ASSERT_NE(pre, nullptr);
    for (const std::string& t : textos) pre->Agendar(t, 0);
    for (std::size_t i = 0; i < textos.size(); ++i) {
      SCOPED_TRACE(i);
      std::optional<EventoAssinado> obtido = pre->Retirar(textos[i]);
      ASSERT_TRUE(obtido.has_value());
      EsperarIguais(esperados[i], *obtido);
    }
    EXPECT_EQ(pre->Pendentes(), 0u);
    EXPECT_FALSE(pre->Retirar(textos[0]).has_value());  // each scheduled text is taken once
  }
}

TEST_F(PreAssinaturaEventosTest, WhatIsNotScheduledOrIsDroppedIsNotHandedOut) {
  ASSERT_NE(engine_.SSL().ChavePrivada(), nullptr);
  auto pre = PreAssinaturaEventos::Criar(engine_.ContextoDeAssinatura(), 2);
  ASSERT_NE(pre, nullptr);
  const std::vector<std::string> textos = Textos();
  EXPECT_FALSE(pre->Retirar(textos[0]).has_value());
  for (std::size_t i = 0; i < textos.size(); ++i) pre->Agendar(textos[i], i < 6 ? 1 : 2);
  pre->Descartar(1);
  for (std::size_t i = 0; i < 6; ++i) {
    if (textos[i] == textos.back()) continue;  // also scheduled in batch 2
    EXPECT_FALSE(pre->Retirar(textos[i]).has_value()) << i;
  }
  EXPECT_TRUE(pre->Retirar(textos[6]).has_value());
  // Destroyed with work queued and running: returns, nothing left behind.
  for (int i = 0; i < 40; ++i) pre->Agendar(EventoXml("evtAdmissao", EventoId(kRaiz, 200 + i)), 3);
  pre.reset();
}

TEST_F(PreAssinaturaEventosTest, OnlyAnOpenKeyHeldInSoftwareIsShared) {
  // Nothing loaded yet: no key to share.
  EXPECT_EQ(PreAssinaturaEventos::Criar(engine_.ContextoDeAssinatura(), 2), nullptr);
  ASSERT_NE(engine_.SSL().ChavePrivada(), nullptr);
  EXPECT_EQ(engine_.SSL().DadosCertificado().Tipo(), SSLTipoCertificado::tpcA1);
  EXPECT_NE(PreAssinaturaEventos::Criar(engine_.ContextoDeAssinatura(), 2), nullptr);
  // A handler that may change what is signed runs on the command's thread only.
  engine_.SSL().SetAntesDeAssinar([](std::string&, const std::string&, const std::string&, const std::string&,
                                     const std::string&, const std::string&) {});
  EXPECT_EQ(PreAssinaturaEventos::Criar(engine_.ContextoDeAssinatura(), 2), nullptr);
}

}  // namespace
}  // namespace orvo
