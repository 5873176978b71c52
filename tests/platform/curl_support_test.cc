// The trust every libcurl handle of the program verifies servers with: which
// of OpenSSL's hashed certificate folders is chosen, and what a handle set up
// with it loads for a handshake with a local openssl server.
#include "platform/curl_support.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/deleter.h"
#include "support/environment.h"
#include "support/openssl_server.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// MakeServerCertificate writes cert.pem (self-signed, for 127.0.0.1) and
// key.pem into dir.
void MakeServerCertificate(const fs::path& dir, const std::string& cn) {
  fs::create_directories(dir);
  testing::RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days", "2", "-subj",
                    "/CN=" + cn, "-addext", "subjectAltName=IP:127.0.0.1"});
}

TEST(SystemTrustFolderTest, KeepsTheFoldersThatHoldHashEntries) {
  testing::TempDir dir;
  MakeServerCertificate(dir.path() / "um", "Servidor um");
  MakeServerCertificate(dir.path() / "dois", "Servidor dois");
  const std::string pem = testing::ReadFile(dir.path() / "um" / "cert.pem");
  const fs::path hashed = dir.path() / "com-hash";
  const fs::path hashed2 = dir.path() / "com-hash-2";
  testing::MakeHashedTrustFolder(hashed, {pem});
  testing::MakeHashedTrustFolder(hashed2, {testing::ReadFile(dir.path() / "dois" / "cert.pem")});
  const fs::path plain = dir.path() / "so-pem";
  testing::WriteFile(plain / "ac.pem", pem);
  const fs::path upper = dir.path() / "maiusculas";
  testing::WriteFile(upper / "0123ABCD.0", pem);
  const fs::path dangling = dir.path() / "link-quebrado";
  fs::create_directories(dangling);
  fs::create_symlink("nao-existe.pem", dangling / "0123abcd.0");
  const fs::path missing = dir.path() / "nao-existe";

  struct Case {
    const char* name;
    std::optional<std::string> ssl_cert_dir;  // nullopt: unset
    std::string expected;
  };
  const Case kCases[] = {
      {"hashed folder", hashed.string(), hashed.string()},
      {"PEM files without hash entries", plain.string(), ""},
      {"hash name in upper case", upper.string(), ""},
      {"hash entry leading nowhere", dangling.string(), ""},
      {"missing folder", missing.string(), ""},
      {"list: the hashed folders, in order",
       missing.string() + ":" + plain.string() + ":" + hashed2.string() + "::" + hashed.string(),
       hashed2.string() + ":" + hashed.string()},
      {"set but empty: no folder, as OpenSSL reads it", "", ""},
      // Debian's ca-certificates fills the default folder with hash links.
      {"unset: OpenSSL's default folder", std::nullopt, X509_get_default_cert_dir()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env({{X509_get_default_cert_dir_env(), c.ssl_cert_dir}});
    EXPECT_EQ(SystemTrustFolder(), c.expected);
  }
}

// Keeps the SSL_CTX of the handle's connection alive for the test to look at
// once the transfer is over.
CURLcode KeepContext(CURL*, void* ssl_ctx, void* kept) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  SSL_CTX_up_ref(ctx);
  static_cast<std::unique_ptr<SSL_CTX, Deleter<SSL_CTX_free>>*>(kept)->reset(ctx);
  return CURLE_OK;
}

// A handle set up by UseSystemTrust verifies a server through the folder,
// with only the issuer it needed loaded (the bundle is never parsed); with no
// usable folder it keeps libcurl's defaults, which parse the whole bundle.
TEST(UseSystemTrustTest, HandshakeLoadsFromTheFolderInPlaceOfTheBundle) {
  testing::TempDir dir;
  MakeServerCertificate(dir.path() / "servidor", "Servidor local");
  testing::OpenSslServer server(dir.path() / "servidor" / "cert.pem", dir.path() / "servidor" / "key.pem");
  testing::MakeHashedTrustFolder(dir.path() / "pasta", {testing::ReadFile(dir.path() / "servidor" / "cert.pem")});
  fs::create_directories(dir.path() / "vazia");
  InitCurlOnce();

  struct Case {
    const char* name;
    const char* folder;
    CURLcode expected;
    bool bundle;  // the store holds the whole bundle
  };
  const Case kCases[] = {
      {"hashed folder holding the server", "pasta", CURLE_OK, false},
      {"no hash entries: libcurl's bundle", "vazia", CURLE_PEER_FAILED_VERIFICATION, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env({{"SSL_CERT_DIR", (dir.path() / c.folder).string()}});
    std::unique_ptr<CURL, Deleter<curl_easy_cleanup>> curl(curl_easy_init());
    ASSERT_NE(curl, nullptr);
    std::unique_ptr<SSL_CTX, Deleter<SSL_CTX_free>> kept;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, server.url().c_str());
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &KeepContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &kept);
    ASSERT_EQ(UseSystemTrust(h), CURLE_OK);
    EXPECT_EQ(curl_easy_perform(h), c.expected);
    ASSERT_NE(kept, nullptr);
    const int loaded = sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(kept.get())));
    if (c.bundle) {
      EXPECT_GE(loaded, 100);  // Debian's bundle holds about 140
    } else {
      EXPECT_EQ(loaded, 1);
    }
  }
}

}  // namespace
}  // namespace orvo
