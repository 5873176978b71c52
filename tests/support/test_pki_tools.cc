// The test PKI's Linux side: SoftHSM2 tokens, NSS databases and the
// system's own tools (openssl, certutil, pk12util, softhsm2-util).
#include "support/test_pki.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include "support/subprocess.h"

namespace orvo::testing {
namespace {

using BnPtr = std::unique_ptr<BIGNUM, orvo::Deleter<BN_free>>;

// Looks a program up in PATH as a shell would, because Run starts it with execve, which does no
// such search. A name containing a slash is returned unchanged.
std::string FindInPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The test is <= so that an empty last entry is tried too: for "/a:" the second pass starts at
  // 3, the length, and tries the bare program name, which means the current folder.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  // Nothing was found, so this path is a last guess; when it does not exist either, Run reports
  // exit code 127.
  return "/usr/bin/" + program;
}

// Returns one integer of the key as big-endian bytes without leading zeros, the form PKCS#11 uses
// for its big integer attributes. A public exponent of 65537 becomes the three bytes 01 00 01.
std::string BnBytes(EVP_PKEY* key, const char* param) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, param, &raw) != 1) FailWithOpenSslError(std::string("key parameter ") + param);
  // The call above allocated the number because raw was null, so it is owned from here on.
  BnPtr bn(raw);
  std::string out(static_cast<std::size_t>(BN_num_bytes(bn.get())), '\0');
  BN_bn2bin(bn.get(), reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// Runs in a child process: stores the objects with the module's own API, so
// the parent process never initialises the module itself.
int ImportInChild(const std::string& module, const std::string& label, const std::string& pin, const TestCert& cert,
                  unsigned char id, bool always_authenticate) {
  // Each step that fails returns its own number, from 10 here to 19 for the certificate, and
  // Import puts that number in its exception. The early returns release nothing because the
  // process exits straight afterwards.
  void* lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return 10;
  auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR f = nullptr;
  if (get_list == nullptr || get_list(&f) != CKR_OK) return 11;
  if (f->C_Initialize(nullptr) != CKR_OK) return 12;
  CK_SLOT_ID slots[64];
  // On input count is the room in slots, on output the number of slots filled in. CK_TRUE limits
  // the list to slots that hold a token.
  CK_ULONG count = 64;
  if (f->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return 13;
  std::string padded = label;
  // PKCS#11 token labels are 32 bytes padded with blanks and have no terminator. A label of 3
  // characters gets 29 blanks here, so the whole field can be compared with memcmp.
  padded.resize(32, ' ');
  CK_SLOT_ID slot = 0;
  bool found = false;
  // The token is found by its label because the caller does not know its slot number; the first
  // match wins.
  for (CK_ULONG i = 0; i < count && !found; ++i) {
    CK_TOKEN_INFO info;
    if (f->C_GetTokenInfo(slots[i], &info) == CKR_OK &&
        std::memcmp(info.label, padded.data(), sizeof info.label) == 0) {
      slot = slots[i];
      found = true;
    }
  }
  if (!found) return 14;
  CK_SESSION_HANDLE session = 0;
  // Storing token objects needs a read-write session, and creating a private object also needs the
  // user login that follows.
  if (f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK) return 15;
  if (f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())), pin.size()) !=
      CKR_OK) {
    return 16;
  }
  EVP_PKEY* k = cert.key.get();
  std::string n = BnBytes(k, OSSL_PKEY_PARAM_RSA_N), e = BnBytes(k, OSSL_PKEY_PARAM_RSA_E),
              d = BnBytes(k, OSSL_PKEY_PARAM_RSA_D), p = BnBytes(k, OSSL_PKEY_PARAM_RSA_FACTOR1),
              q = BnBytes(k, OSSL_PKEY_PARAM_RSA_FACTOR2), dp = BnBytes(k, OSSL_PKEY_PARAM_RSA_EXPONENT1),
              dq = BnBytes(k, OSSL_PKEY_PARAM_RSA_EXPONENT2), qi = BnBytes(k, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  std::string der = cert.CertDer();
  unsigned char* subj = nullptr;
  // With subj null, i2d_X509_NAME allocates the DER buffer itself, which is why it is released
  // with OPENSSL_free below.
  int subj_len = i2d_X509_NAME(X509_get_subject_name(cert.cert.get()), &subj);
  // The attributes below hold pointers, not values, so these flags, classes and strings are named
  // variables that must live until the last C_CreateObject call.
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE, always = always_authenticate ? CK_TRUE : CK_FALSE;
  CK_OBJECT_CLASS priv_class = CKO_PRIVATE_KEY, pub_class = CKO_PUBLIC_KEY, cert_class = CKO_CERTIFICATE;
  CK_KEY_TYPE rsa = CKK_RSA;
  CK_CERTIFICATE_TYPE x509 = CKC_X_509;
  std::string key_label = "Chave " + label;
  auto bytes = [](std::string& s) { return static_cast<void*>(s.data()); };
  // CKA_TOKEN makes the key outlast the session. Being sensitive and not extractable, its private
  // values cannot be read back, and the key is used only through the module. The three objects
  // share CKA_ID, by which an application pairs the certificate with its key.
  CK_ATTRIBUTE priv[] = {
      {CKA_CLASS, &priv_class, sizeof priv_class},
      {CKA_KEY_TYPE, &rsa, sizeof rsa},
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_PRIVATE, &yes, sizeof yes},
      {CKA_SENSITIVE, &yes, sizeof yes},
      {CKA_EXTRACTABLE, &no, sizeof no},
      {CKA_SIGN, &yes, sizeof yes},
      {CKA_DECRYPT, &yes, sizeof yes},
      {CKA_ALWAYS_AUTHENTICATE, &always, sizeof always},
      {CKA_ID, &id, 1},
      {CKA_LABEL, bytes(key_label), key_label.size()},
      {CKA_MODULUS, bytes(n), n.size()},
      {CKA_PUBLIC_EXPONENT, bytes(e), e.size()},
      {CKA_PRIVATE_EXPONENT, bytes(d), d.size()},
      {CKA_PRIME_1, bytes(p), p.size()},
      {CKA_PRIME_2, bytes(q), q.size()},
      {CKA_EXPONENT_1, bytes(dp), dp.size()},
      {CKA_EXPONENT_2, bytes(dq), dq.size()},
      {CKA_COEFFICIENT, bytes(qi), qi.size()},
  };
  // CKA_PRIVATE is false here and for the certificate, so both can be found before any login.
  CK_ATTRIBUTE pub[] = {
      {CKA_CLASS, &pub_class, sizeof pub_class},
      {CKA_KEY_TYPE, &rsa, sizeof rsa},
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_PRIVATE, &no, sizeof no},
      {CKA_VERIFY, &yes, sizeof yes},
      {CKA_ID, &id, 1},
      {CKA_LABEL, bytes(key_label), key_label.size()},
      {CKA_MODULUS, bytes(n), n.size()},
      {CKA_PUBLIC_EXPONENT, bytes(e), e.size()},
  };
  CK_ATTRIBUTE crt[] = {
      {CKA_CLASS, &cert_class, sizeof cert_class},
      {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_PRIVATE, &no, sizeof no},
      {CKA_ID, &id, 1},
      {CKA_LABEL, bytes(key_label), key_label.size()},
      {CKA_SUBJECT, subj, static_cast<CK_ULONG>(subj_len)},
      {CKA_VALUE, bytes(der), der.size()},
  };
  CK_OBJECT_HANDLE h = 0;
  int rc = 0;
  // After the first failure the remaining objects are skipped but the cleanup still runs. Code 18,
  // for example, means the private key was already stored and the public key was refused.
  if (f->C_CreateObject(session, priv, sizeof priv / sizeof priv[0], &h) != CKR_OK) rc = 17;
  if (rc == 0 && f->C_CreateObject(session, pub, sizeof pub / sizeof pub[0], &h) != CKR_OK) rc = 18;
  if (rc == 0 && f->C_CreateObject(session, crt, sizeof crt / sizeof crt[0], &h) != CKR_OK) rc = 19;
  OPENSSL_free(subj);
  f->C_Logout(session);
  f->C_CloseSession(session);
  f->C_Finalize(nullptr);
  return rc;
}

}  // namespace

// WriteFile leaves the file readable and writable by its owner only, so the mode is widened
// afterwards; execve needs the execute bit as well as the "#!" line.
std::filesystem::path WriteScript(const std::filesystem::path& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

bool OpenSslVerifies(const std::string& cert_pem, const std::string& data, const std::string& signature,
                     const std::string& digest) {
  char tmpl[] = "/tmp/orvo-verify-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path dir = tmpl;
  WriteFile(dir / "cert.pem", cert_pem);
  WriteFile(dir / "data", data);
  WriteFile(dir / "sig", signature);
  RunOptions options;
  // "dgst -verify" takes a public key and not a certificate, so the key is extracted to a file
  // first.
  options.args = {"x509", "-in", (dir / "cert.pem").string(), "-pubkey", "-noout", "-out", (dir / "pub.pem").string()};
  RunResult pub = Run(FindInPath("openssl"), options);
  options.args = {"dgst",
                  "-" + digest,
                  "-verify",
                  (dir / "pub.pem").string(),
                  "-signature",
                  (dir / "sig").string(),
                  (dir / "data").string()};
  RunResult r = Run(FindInPath("openssl"), options);
  std::error_code ec;
  // The error_code form does not throw, so a folder that cannot be removed does not change the
  // answer.
  std::filesystem::remove_all(dir, ec);
  // When the key extraction fails the result is false, not an exception.
  return pub.exit_code == 0 && r.exit_code == 0 && r.out.find("Verified OK") != std::string::npos;
}

// argv must hold at least the program name, since the arguments are taken from the second element
// on.
void RunTool(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env) {
  RunOptions options;
  options.args.assign(argv.begin() + 1, argv.end());
  for (const auto& [k, v] : env) options.env[k] = v;
  // No stdin chunks are given and stdin is closed, so a tool that prompts reads end of input
  // instead of waiting. A tool that runs past the default timeout is killed and ends with -9,
  // which raises below like any other non-zero code.
  RunResult r = Run(FindInPath(argv[0]), options);
  if (r.exit_code != 0) {
    std::string cmd;
    for (const std::string& a : argv) cmd += a + " ";
    throw std::runtime_error("tool failed (" + std::to_string(r.exit_code) + "): " + cmd + "\n" + r.out + r.err);
  }
}

void MakeHashedTrustFolder(const std::filesystem::path& dir, const std::vector<std::string>& cert_pems) {
  for (std::size_t i = 0; i < cert_pems.size(); ++i) {
    WriteFile(dir / ("ac-" + std::to_string(i + 1) + ".pem"), cert_pems[i]);
  }
  // The files must be in place first, because rehash makes links only for the certificates it
  // finds in the folder.
  RunTool({"openssl", "rehash", dir.string()});
}

SoftHsm::SoftHsm(const std::filesystem::path& dir) : dir_(dir), conf_(dir / "softhsm2.conf") {
  // The token folder is created before the configuration that names it is written, ready for the
  // first InitToken.
  std::filesystem::create_directories(dir_ / "tokens");
  WriteFile(conf_, "directories.tokendir = " + (dir_ / "tokens").string() +
                       "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n");
}

// Tries the places where distributions install the module. When none exists the first path is
// returned all the same, and the import then fails at dlopen with code 10.
std::string SoftHsm::ModulePath() {
  for (const char* p : {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
                        "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return "/usr/lib/softhsm/libsofthsm2.so";
}

void SoftHsm::InitToken(const std::string& label, const std::string& pin) const {
  // "--free" picks a slot without a token, so repeated calls add tokens side by side. The
  // configuration variable is set for the tool's process only.
  RunTool({"softhsm2-util", "--init-token", "--free", "--label", label, "--so-pin", "87654321", "--pin", pin},
          {{"SOFTHSM2_CONF", conf_.string()}});
}

void SoftHsm::Import(const std::string& label, const std::string& pin, const TestCert& cert, unsigned char id,
                     bool always_authenticate) const {
  const std::string module = ModulePath();
  // The fork keeps both the changed environment variable and the loaded module out of the test
  // process, which can later load the module with its own settings.
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setenv("SOFTHSM2_CONF", conf_.c_str(), 1);
    _exit(ImportInChild(module, label, pin, cert, id, always_authenticate));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The number is the step from ImportInChild; 14, for example, means no token has this label.
    throw std::runtime_error("SoftHSM import failed with " + std::to_string(WEXITSTATUS(status)));
  }
}

void MakeNssDb(const std::filesystem::path& dir, const std::filesystem::path& p12, const std::string& p12_password,
               const std::string& db_password) {
  std::filesystem::create_directories(dir);
  // The "sql:" prefix selects the SQLite database format.
  const std::string db = "sql:" + dir.string();
  if (db_password.empty()) {
    // The database has to exist before pk12util can import into it. "-W" carries the password of
    // the PKCS#12 file, "-K" and "-k" that of the database.
    RunTool({"certutil", "-N", "--empty-password", "-d", db});
    RunTool({"pk12util", "-i", p12.string(), "-d", db, "-W", p12_password, "-K", ""});
  } else {
    // Both tools read the database password from this file, which stays in the folder afterwards.
    const std::filesystem::path pw = dir / "db-password.txt";
    WriteFile(pw, db_password + "\n");
    RunTool({"certutil", "-N", "-d", db, "-f", pw.string()});
    RunTool({"pk12util", "-i", p12.string(), "-d", db, "-W", p12_password, "-k", pw.string()});
  }
}

}  // namespace orvo::testing
