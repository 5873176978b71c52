// eSocial's published contract for tests: its schemas and service
// descriptions (tests/fixtures/esocial-schemas/comunicacao, byte for byte),
// a check of a request against them, and a namespace-aware reading of the
// answers with libxml2, independent of the agent's own reader. One thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// libxml2's own struct tags, declared here to keep its headers out of the tests.
struct _xmlDoc;   // NOLINT(bugprone-reserved-identifier)
struct _xmlNode;  // NOLINT(bugprone-reserved-identifier)

namespace orvo::testing {

// The folder of the published communication package in this checkout.
std::filesystem::path PastaContrato();

// ErrosDeEsquema is empty when `documento` is valid against the published
// schema `xsd` (a file name of PastaContrato), else the validator's messages.
std::string ErrosDeEsquema(std::string_view documento, const std::string& xsd);

// ErrosDoPedido is empty when `envelope` is a SOAP 1.1 envelope whose body
// holds only the operation element of the service description `wsdl`, in
// its namespace, with its one child of the name the description gives, and
// that child one document valid against `xsd`; else what departs.
std::string ErrosDoPedido(std::string_view envelope, const std::string& wsdl, const std::string& xsd);

// XmlLido is a parsed document (libxml2, no network, no entity loading).
class XmlLido {
 public:
  using No = const _xmlNode*;

  // Throws std::runtime_error with the parser's message when `texto` is not
  // well-formed XML with its namespaces declared.
  explicit XmlLido(std::string_view texto);
  ~XmlLido();
  XmlLido(const XmlLido&) = delete;
  XmlLido& operator=(const XmlLido&) = delete;

  No Raiz() const;
  // Todos lists the elements named `local` (any namespace) inside `dentro`
  // (the whole document when null), in document order.
  std::vector<No> Todos(std::string_view local, No dentro = nullptr) const;
  // Primeiro is the first of Todos, or null.
  No Primeiro(std::string_view local, No dentro = nullptr) const;

  static std::string Texto(No no);  // its character data, references decoded
  // Campo is the Texto of the first element `local` inside `no` ("" when none).
  std::string Campo(No no, std::string_view local) const;
  static std::string Atributo(No no, const char* nome);
  static std::string Namespace(No no);

  // ErrosDeEsquema validates the element `no` and what it holds against the
  // published schema `xsd`.
  static std::string ErrosDeEsquema(No no, const std::string& xsd);

 private:
  _xmlDoc* doc_ = nullptr;
};

}  // namespace orvo::testing
