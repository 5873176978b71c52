// The certificate picker: a list dialog (zenity's, or the program named by
// ORVO_PICKER with the same command line) showing issued-to, friendly name
// and expiration, with the serial number as the hidden value.
#pragma once

#include <string>
#include <vector>

#include "security/certificate_source.h"

namespace orvo {

// PickerArguments builds the dialog's argument vector (without the program).
std::vector<std::string> PickerArguments(const std::vector<StoreEntry>& entries);

// PickCertificate shows the dialog and returns the chosen serial number, or
// empty text when the user cancels or closes it. Raises EngineException when
// the dialog cannot be shown.
std::string PickCertificate(const std::vector<StoreEntry>& entries);

}  // namespace orvo
