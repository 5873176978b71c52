// Support subcommand `certificados`: lists the personal certificate store.
#pragma once

#include <string>
#include <vector>

namespace orvo {

// RunCertificados: certificados [--json]. Prints serial, subject, CNPJ/CPF,
// issuer, validity, A1/A3 and whether the private key is at hand, as a table
// or as a JSON array; problems with single sources go to stderr. Exit 0
// listed, 2 usage or failure.
int RunCertificados(const std::vector<std::string>& args);

}  // namespace orvo
