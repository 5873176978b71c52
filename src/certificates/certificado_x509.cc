/*
 * Turns an OpenSSL certificate into the texts and dates the program keeps about it.
 * PreencherDadosCertificado drives most of the work: it clears the target, then fills in serial,
 * thumbprint, names, CNPJ, validity and the encoded certificate. Helpers that can do without a
 * value clear OpenSSL's error queue and return a fallback, so a stale error is not blamed on a
 * later call; failures that leave no usable result go to ThrowOpenSSL.
 */
#include "certificates/certificado_x509.h"

#include <chrono>
#include <cstdint>
#include <ctime>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "certificates/openssl_util.h"
#include "util/engine_exception.h"
#include "util/text_util.h"

namespace orvo {
namespace {

using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES_free>>;

// Text that cannot be converted to UTF-8 is returned as its raw bytes, so a badly encoded
// attribute still shows in the name.
std::string Asn1StringUtf8(const ASN1_STRING* s) {
  unsigned char* utf8 = nullptr;
  const int len = ASN1_STRING_to_UTF8(&utf8, s);
  std::string out = OpenSSLBufferToString(utf8, len);
  if (len < 0) {
    ERR_clear_error();
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<std::size_t>(ASN1_STRING_length(s)));
  }
  return out;
}

// Attribute names as the X.500 strings of the certificate dialogs show them.
std::string AttributeName(const ASN1_OBJECT* obj) {
  const int nid = OBJ_obj2nid(obj);
  switch (nid) {
    case NID_stateOrProvinceName: return "S";
    case NID_pkcs9_emailAddress: return "E";
    case NID_serialNumber: return "SERIALNUMBER";
    case NID_streetAddress: return "STREET";
    case NID_title: return "T";
    case NID_givenName: return "G";
    case NID_initials: return "I";
    case NID_surname: return "SN";
    case NID_domainComponent: return "DC";
    default: break;
  }
  // The switch covers names that can differ from OpenSSL's, such as S for its ST and G for its GN.
  // Others use the short name, like CN or OU, and an unknown type is written in dotted form, as in
  // OID.1.2.3.4.
  if (nid != NID_undef) {
    if (const char* sn = OBJ_nid2sn(nid); sn != nullptr) return sn;
  }
  char buf[128];
  OBJ_obj2txt(buf, sizeof buf, obj, 1);
  return std::string("OID.") + buf;
}

// Quotes values with separators or blanks at either end, and doubles inner quotes: A "B" C becomes
// "A ""B"" C". An empty value stays unquoted.
std::string QuoteIfNeeded(const std::string& v) {
  if (v.find_first_of(",+=\"\n<>#;") == std::string::npos && (v.empty() || (v.front() != ' ' && v.back() != ' '))) {
    return v;
  }
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Asn1TimeToUnix returns the seconds since 1970-01-01 UTC of a certificate
// time, or 0 when it cannot be read. ASN1_TIME_to_tm gives UTC fields, in
// range, so the civil date converts directly.
std::int64_t Asn1TimeToUnix(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) {
    ERR_clear_error();
    return 0;
  }
  using namespace std::chrono;
  // tm counts years from 1900 and months from 0, so 125, 0 and 1 mean 2025-01-01, which gives
  // 1735689600 at midnight. Calendar arithmetic avoids mktime, which would apply the local time
  // zone.
  const sys_days date{year(tm.tm_year + 1900) / month(static_cast<unsigned>(tm.tm_mon + 1)) /
                      day(static_cast<unsigned>(tm.tm_mday))};
  const sys_seconds at = date + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
  return at.time_since_epoch().count();
}

// The otherName value's DER bytes read as the ICP-Brasil rule reads them: up
// to the first zero byte; an OCTET STRING (or a character string) gives its
// content.
std::string OtherNameText(const ASN1_TYPE* value) {
  unsigned char* der = nullptr;
  const int len = i2d_ASN1_TYPE(const_cast<ASN1_TYPE*>(value), &der);
  std::string raw = OpenSSLBufferToString(der, len);
  if (len <= 0) {
    ERR_clear_error();
    return {};
  }
  if (std::size_t zero = raw.find('\0'); zero != std::string::npos) raw.resize(zero);
  if (raw.size() >= 2) {
    const unsigned char tag = static_cast<unsigned char>(raw[0]);
    const bool string_type = tag == V_ASN1_OCTET_STRING || tag == V_ASN1_UTF8STRING || tag == V_ASN1_PRINTABLESTRING ||
                             tag == V_ASN1_IA5STRING;
    // Byte 0 is the tag and byte 1 the length, so 04 0E followed by 14 digits yields those 14
    // digits. This reads the one-byte length form, which covers content under 128 bytes.
    if (string_type) raw = raw.substr(2, static_cast<unsigned char>(raw[1]));
  }
  return std::string(TrimBlanks(raw));
}

// The first entry with this identifier wins, even if its text is empty. Without a match the result
// is empty too.
std::string OtherNameValue(const GENERAL_NAMES* names, const char* oid) {
  const Asn1ObjectPtr wanted(OBJ_txt2obj(oid, 1));
  if (wanted == nullptr) ThrowOpenSSL("OBJ_txt2obj");
  std::string result;
  bool found = false;
  for (int i = 0; i < sk_GENERAL_NAME_num(names) && !found; ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
    if (gn->type != GEN_OTHERNAME) continue;
    if (OBJ_cmp(gn->d.otherName->type_id, wanted.get()) != 0) continue;
    result = OtherNameText(gn->d.otherName->value);
    found = true;
  }
  return result;
}

}  // namespace

// Takes the serial's bytes from its DER encoding, not its numeric value, so the zero byte that
// keeps a high first bit positive stays: serial 8F is encoded 02 02 00 8F and gives 008F.
std::string NumeroSerieCertificado(const X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  unsigned char* der = nullptr;
  const int len = i2d_ASN1_INTEGER(serial, &der);
  const std::string encoded = OpenSSLBufferToString(der, len);
  if (len < 2) ThrowOpenSSL("NumeroSerieCertificado");
  // ASN1_get_object moves p past the header, leaving it at the first content byte.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(encoded.data());
  long content_len = 0;
  int tag = 0, xclass = 0;
  // 0x80 flags a malformed header or a length beyond the encoding.
  if ((ASN1_get_object(&p, &content_len, &tag, &xclass, len) & 0x80) != 0) ThrowOpenSSL("NumeroSerieCertificado");
  return HexUpper(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(content_len)));
}

std::string NomeX500(const X509_NAME* name) {
  std::string out;
  int last_set = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    const int set = X509_NAME_ENTRY_set(e);
    // Attributes with the same set number belong to one multi-valued name part and are joined by a
    // plus sign; a new set starts after a comma. The order is that of the certificate.
    if (i > 0) out += set == last_set ? " + " : ", ";
    last_set = set;
    out += AttributeName(X509_NAME_ENTRY_get_object(e));
    out += '=';
    out += QuoteIfNeeded(Asn1StringUtf8(X509_NAME_ENTRY_get_data(e)));
  }
  return out;
}

std::string CNPJDoNomeAlternativo(const X509* cert) {
  GeneralNamesPtr names(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (!names) {
    ERR_clear_error();
    return {};
  }
  std::string cnpj = OtherNameValue(names.get(), "2.16.76.1.3.3").substr(0, 14);
  if (!cnpj.empty()) return cnpj;
  std::string pf = OtherNameValue(names.get(), "2.16.76.1.3.1");
  // Takes eleven characters after the first eight: 0101198011122233344 gives 11122233344. The size
  // test matters because substr throws when it starts past the end. The CNPJ field may thus hold
  // an eleven-character number.
  return pf.size() > 8 ? pf.substr(8, 11) : std::string();
}

void PreencherDadosCertificado(const X509* cert, DadosCertificado& dados) {
  // Clearing comes first so that nothing from an earlier certificate remains, which the empty CNPJ
  // test below relies on. An exception later on leaves dados partly filled.
  dados.Clear();
  dados.SetNumeroSerie(NumeroSerieCertificado(cert));

  unsigned char sha1[EVP_MAX_MD_SIZE];
  unsigned int sha1_len = 0;
  if (X509_digest(cert, EVP_sha1(), sha1, &sha1_len) != 1) {
    // CryptoAPI wording kept on purpose: the program's own text, which users
    // and the HR page rely on.
    ThrowOpenSSL("GetHashSHA1: Erro obtendo \"CERT_HASH_PROP_ID\"");
  }
  dados.SetThumbPrint(HexUpper(std::string_view(reinterpret_cast<char*>(sha1), sha1_len)));

  dados.SetSubjectName(NomeX500(X509_get_subject_name(cert)));
  // Must follow SetSubjectName: the alternative name is read only if no CNPJ is present by then.
  if (dados.CNPJ().empty()) dados.SetCNPJ(CNPJDoNomeAlternativo(cert));

  dados.SetDataVenc(FromUnixSeconds(Asn1TimeToUnix(X509_get0_notAfter(cert))));
  dados.SetDataInicioValidade(FromUnixSeconds(Asn1TimeToUnix(X509_get0_notBefore(cert))));
  dados.SetIssuerName(NomeX500(X509_get_issuer_name(cert)));
  dados.SetDERBase64(Base64Encode(CertificateDer(cert)));
}

bool CertificadoDeAutoridade(const X509* cert) {
  // The flag reflects the basic constraints extension, so a certificate without it is not reported
  // as an authority. The cast is needed because OpenSSL may parse and cache the extensions here.
  return (X509_get_extension_flags(const_cast<X509*>(cert)) & EXFLAG_CA) != 0;
}

std::string NomeComum(const X509* cert) {
  const X509_NAME* name = X509_get_subject_name(cert);
  // Starting at -1 searches from the first entry, so with several common names the first one is
  // returned.
  int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (i < 0) return {};
  return Asn1StringUtf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
}

}  // namespace orvo
