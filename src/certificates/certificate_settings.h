// Settings keys of the certificate layer (environment variables of the same
// names override the settings file). Each is documented in the README.
#pragma once

namespace orvo::settings {

// PKCS#11 modules to search for certificates (list of paths, or "none").
// Default: the p11-kit proxy module when installed.
inline constexpr const char* kPkcs11Modules = "ORVO_PKCS11_MODULES";
// The browser's NSS database ("sql:DIR" or DIR, or "none").
// Default: sql:$HOME/.pki/nssdb when that folder exists.
inline constexpr const char* kNssDb = "ORVO_NSS_DB";
// Path of NSS's softokn module. Default: libsoftokn3.so in the usual folders.
inline constexpr const char* kNssSoftokn = "ORVO_NSS_SOFTOKN";
// Folder of PKCS#12 files (.pfx/.p12). Default: none.
inline constexpr const char* kPkcs12Dir = "ORVO_PKCS12_DIR";
// Program with zenity's command line used as the certificate picker.
// Default: zenity.
inline constexpr const char* kPicker = "ORVO_PICKER";
// Serial number chosen without showing the picker (unattended use).
inline constexpr const char* kCertSerial = "ORVO_CERT_SERIAL";
// Program asked for PINs and passwords (prompt as argument, secret on
// stdout). Default: zenity --password.
inline constexpr const char* kAskpass = "ORVO_ASKPASS";

}  // namespace orvo::settings
