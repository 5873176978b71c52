// The command "descompactar_sagres_validador_": downloads a zip archive from
// the HR back-end (the message's command_id names the file) and unpacks it
// into the Sagres validator's import folder chosen by the message's protocolo.
// The folder must already exist; it is never created. The archive is kept,
// while the command runs, in a scratch file in that folder (so on the file
// system it is unpacked to), never in memory, and removed on every path,
// a stop asked by the browser (SIGTERM) included; scratch files left in that
// folder by a run killed outright are removed by the next run.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/comunicacao_esocial.h"

namespace orvo {

class ScratchFile;

namespace settings {

// Folder holding the Sagres validator's "ValidadorSagres<ano>" folders:
// default C:\ on Windows, ~/.wine/drive_c elsewhere (the validator is a
// Windows program).
inline constexpr const char* kSagresRoot = "ORVO_SAGRES_ROOT";

}  // namespace settings

// SagresRoot returns the ORVO_SAGRES_ROOT setting or its default.
std::filesystem::path SagresRoot();

// SagresFolder returns root/ValidadorSagres<Q0>/<P0>/importacao/<Q1>/folha for
// a protocolo P0 "/" Q0 "-" Q1 (pieces after a second "/" or "-" ignored; Q1
// read as a 32-bit integer, so leading zeros go). Raises std::runtime_error
// for a protocolo without "/" or "-", a Q1 that is not an integer, and a P0 or
// Q0 that is not a plain folder name (empty, separator, "..", drive, control
// character).
std::filesystem::path SagresFolder(const std::filesystem::path& root, std::string_view protocolo);

class DescompactarSagresValidador : public ComunicacaoEsocial {
 public:
  using ComunicacaoEsocial::ComunicacaoEsocial;

 protected:
  void Validate() override {}
  void Process() override;

 private:
  void ExtractToSagresFolder(const std::filesystem::path& folder, ScratchFile* archive,
                             const std::exception_ptr& archive_error);
};

}  // namespace orvo
