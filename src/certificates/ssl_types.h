// Enumerations shared by the certificate facade, the crypt implementations and
// the XML signer. The ordinal of each value is its position in the list.
#pragma once

#include <string>

namespace orvo {

enum class SSLCryptLib { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };

enum class SSLStoreLocation { slMemory, slLocalMachine, slCurrentUser, slActiveDirectory, slSmartCard };

enum class SSLTipoCertificado { tpcDesconhecido, tpcA1, tpcA3 };

enum class SSLDgst { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };

enum class SSLHashOutput { outHexa, outBase64, outBinary };

// Names of the values as the messages show them ("dgstRMD160", "tpcA3").
const char* SSLDgstName(SSLDgst d);
const char* SSLTipoCertificadoName(SSLTipoCertificado t);

}  // namespace orvo
