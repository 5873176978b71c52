// The certificate picker: a list dialog (zenity's, or the program named by
// ORVO_PICKER with the same command line) showing issued-to, CNPJ/CPF,
// issuer, expiration, friendly name and where the certificate lives
// ("Origem"), with a row key as the hidden value: the same certificate in
// two sources is two rows, and the row chosen is the source used.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "certificates/certificate_source.h"

namespace orvo {

// PickerArguments builds the dialog's argument vector (without the program).
std::vector<std::string> PickerArguments(const std::vector<StoreEntry>& entries);

// PickCertificate shows the dialog and returns the chosen row's key (or, from
// a picker that answers with a serial number, that serial), or empty text
// when the user cancels or closes it. Raises EngineException when the dialog
// cannot be shown.
std::string PickCertificate(const std::vector<StoreEntry>& entries);

// PickedEntry maps PickCertificate's answer to the index of the entry
// chosen: a row key names its row; a bare serial number names the first
// entry with that serial. Nothing when the answer names no entry.
std::optional<std::size_t> PickedEntry(const std::vector<StoreEntry>& entries, const std::string& answer);

}  // namespace orvo
