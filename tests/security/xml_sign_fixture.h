// Test helper: a Schemas folder holding the test event schemas of
// fixtures/schemas/ and the W3C signature schema they import (Debian's
// xmltooling-schemas copy), and reading fixture files.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace orvo::testing {

inline constexpr const char* kXmlDsigSchema = "/usr/share/xml/xmltooling/xmldsig-core-schema.xsd";
inline constexpr const char* kNsS1000 = "http://www.esocial.gov.br/schema/evt/evtInfoEmpregador/v_S_01_02_00";
inline constexpr const char* kSchemaS1000 = "evtInfoEmpregador-v_S_01_02_00.xsd";

// FixturePath returns tests/security/fixtures/<name> in the source tree.
std::filesystem::path FixturePath(const std::string& name);

// Fixture returns the bytes of tests/security/fixtures/<name>.
std::string Fixture(const std::string& name);

// CriarPastaSchemas fills folder (created when missing) with the test schemas
// and xmldsig-core-schema.xsd and returns it.
std::filesystem::path CriarPastaSchemas(const std::filesystem::path& folder);

}  // namespace orvo::testing
