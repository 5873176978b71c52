// A key outside OpenSSL behind an EVP_PKEY: the signer gets the digest and
// its algorithm, the signature verifies with the certificate, failures carry
// the key store's code, and the signer lives exactly as long as the key.
#include "certificates/external_rsa_key.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <openssl/err.h>
#include <openssl/rsa.h>

#include "certificates/test_certificate.h"
#include "security/digest.h"

namespace orvo {
namespace {

using testing::MakeSelfSigned;
using testing::SelfSigned;
using testing::VerifiesWith;

// Signs with a software key, as a key store would, and records its calls.
struct Record {
  // Kept outside the signer so that it can be read after the signer is gone; it therefore has to
  // outlive the key that owns the signer.
  int calls = 0;
  int last_nid = 0;
  std::string last_digest;
  bool destroyed = false;
};

// Borrows both the key and the record: the caller keeps them alive for as long as the signer
// exists.
class SoftwareSigner : public DigestSigner {
 public:
  SoftwareSigner(EVP_PKEY* key, Record* record, bool strip_leading_zeros = false)
      : key_(key), record_(record), strip_(strip_leading_zeros) {}
  ~SoftwareSigner() override { record_->destroyed = true; }

  std::string Sign(int digest_nid, std::string_view digest) override {
    // Counted before anything can fail, so a call that ends in an exception still shows.
    ++record_->calls;
    record_->last_nid = digest_nid;
    record_->last_digest = std::string(digest);
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key_, nullptr));
    const EVP_MD* md = EVP_get_digestbynid(digest_nid);
    std::size_t len = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(digest.data());
    // The input is already a digest. Setting the algorithm makes OpenSSL wrap it in the DigestInfo
    // structure that PKCS#1 v1.5 signs, and the call with a null output only asks for the buffer
    // size.
    if (!ctx || md == nullptr || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &len, in, digest.size()) != 1) {
      throw EngineException("software signer set-up");
    }
    std::string sig(len, '\0');
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, in, digest.size()) != 1) {
      throw EngineException("software signer");
    }
    sig.resize(len);
    // Imitates a store that drops leading zero bytes, so the result can be shorter than the
    // modulus.
    if (strip_) sig.erase(0, sig.find_first_not_of('\0'));
    return sig;
  }

 private:
  EVP_PKEY* key_;
  Record* record_;
  bool strip_;
};

// Runs the given function, which is expected to throw; the empty return is there for the return
// type.
class FailingSigner : public DigestSigner {
 public:
  explicit FailingSigner(std::function<void()> fail) : fail_(std::move(fail)) {}
  std::string Sign(int, std::string_view) override {
    fail_();
    return {};
  }

 private:
  std::function<void()> fail_;
};

class ExternalRsaKeyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cert_ = std::make_unique<SelfSigned>(MakeSelfSigned("EMPRESA X LTDA:11222333000181", "7F00012A"));
  }
  static void TearDownTestSuite() { cert_.reset(); }
  static std::unique_ptr<SelfSigned> cert_;
};
std::unique_ptr<SelfSigned> ExternalRsaKeyTest::cert_;

// Hashes the data, then signs the digest through a context for the key. It takes software and
// external keys alike, so a test can compare the two.
std::string Sign(EVP_PKEY* key, const EVP_MD* md, const std::string& data) {
  const std::string digest = [&] {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
  }();
  return SignDigest(NewSignContext(key, md).get(), digest);
}

TEST_F(ExternalRsaKeyTest, SignsEachDigestThroughTheSignerAndVerifiesWithTheCertificate) {
  struct Case {
    const char* name;
    const EVP_MD* md;
    int nid;
  };
  const Case kCases[] = {
      {"sha256", EVP_sha256(), NID_sha256}, {"sha1", EVP_sha1(), NID_sha1}, {"sha512", EVP_sha512(), NID_sha512}};
  // Declared before the key so that it is destroyed after it: the signer writes to the record in
  // its destructor.
  Record record;
  EvpPkeyPtr key =
      ExternalRsaKey(cert_->certificate.get(), std::make_unique<SoftwareSigner>(cert_->key.get(), &record));
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
  const std::string data = "<evtInfoEmpregador Id=\"ID1\">conteúdo</evtInfoEmpregador>";
  int calls = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string sig = Sign(key.get(), c.md, data);
    // Exactly one signer call per signature; a length query made on the way has to be answered
    // without it.
    EXPECT_EQ(record.calls, ++calls);
    EXPECT_EQ(record.last_nid, c.nid);
    EXPECT_EQ(record.last_digest.size(), static_cast<std::size_t>(EVP_MD_get_size(c.md)));
    // 2048 bits of modulus are 256 bytes, whichever digest is used.
    EXPECT_EQ(sig.size(), 256u);
    EXPECT_TRUE(VerifiesWith(cert_->certificate.get(), c.md, data, sig));
    EXPECT_FALSE(VerifiesWith(cert_->certificate.get(), c.md, data + " ", sig));
  }
}

TEST_F(ExternalRsaKeyTest, ASignatureWithoutItsLeadingZeroBytesIsPaddedToTheModulus) {
  Record record;
  EvpPkeyPtr key =
      ExternalRsaKey(cert_->certificate.get(), std::make_unique<SoftwareSigner>(cert_->key.get(), &record, true));
  // About one text in 256 has a signature starting with a zero byte.
  std::string data;
  // PKCS#1 v1.5 signatures are deterministic, so a text found with the software key gives the same
  // leading zero through the external key. The chance that 5000 texts hold no such signature is
  // about 3 in a billion.
  for (int i = 0; i < 5000 && data.empty(); ++i) {
    const std::string candidate = "texto " + std::to_string(i);
    if (Sign(cert_->key.get(), EVP_sha256(), candidate)[0] == '\0') data = candidate;
  }
  ASSERT_FALSE(data.empty());
  // The signer returns at most 255 bytes here, and the key has to put the missing zeros back in
  // front, since a verifier expects the full length.
  const std::string sig = Sign(key.get(), EVP_sha256(), data);
  ASSERT_EQ(sig.size(), 256u);
  EXPECT_EQ(sig[0], '\0');
  EXPECT_TRUE(VerifiesWith(cert_->certificate.get(), EVP_sha256(), data, sig));
}

TEST_F(ExternalRsaKeyTest, AFailedSignatureRaisesWithTheKeyStoreCode) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string expected;
  };
  // The message says CryptSignHash even when the error names NCryptSignHash, followed by the code
  // as eight hex digits. For an exception without a code only the text up to the dollar sign is
  // checked.
  const Case kCases[] = {
      {"wrong PIN", [] { throw ExternalKeyError("NCryptSignHash", 0x8010006B); }, "CryptSignHash , erro: $8010006B"},
      {"cancelled", [] { throw ExternalKeyError("CryptSignHash", 0x800704C7); }, "CryptSignHash , erro: $800704C7"},
      {"other error", [] { throw EngineException("sem leitor"); }, "CryptSignHash , erro: $"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EvpPkeyPtr key = ExternalRsaKey(cert_->certificate.get(), std::make_unique<FailingSigner>(c.fail));
    std::string message;
    try {
      Sign(key.get(), EVP_sha256(), "dados");
    } catch (const EngineException& e) {
      message = e.what();
    }
    EXPECT_EQ(message.substr(0, c.expected.size()), c.expected);
    // The queue belongs to the thread, so an entry left here could be taken for the failure of a
    // later, unrelated OpenSSL call.
    EXPECT_EQ(ERR_peek_error(), 0u) << "the error queue is left empty";
  }
}

TEST_F(ExternalRsaKeyTest, PaddingsOtherThanPkcs1AreRefusedWithoutCallingTheSigner) {
  Record record;
  EvpPkeyPtr key =
      ExternalRsaKey(cert_->certificate.get(), std::make_unique<SoftwareSigner>(cert_->key.get(), &record));
  for (int padding : {RSA_NO_PADDING, RSA_PKCS1_PSS_PADDING}) {
    SCOPED_TRACE(padding);
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    ASSERT_TRUE(ctx);
    ASSERT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding), 1);
    if (padding == RSA_PKCS1_PSS_PADDING) {
      ASSERT_EQ(EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()), 1);
    }
    // Each input has the length its padding calls for: the full 256 bytes without padding, 32 for
    // a SHA-256 digest with PSS. The refusal then comes from the padding and not from a bad
    // length.
    std::string in(padding == RSA_NO_PADDING ? 256 : 32, '\x01');
    unsigned char out[512];
    std::size_t len = sizeof out;
    EXPECT_LE(EVP_PKEY_sign(ctx.get(), out, &len, reinterpret_cast<const unsigned char*>(in.data()), in.size()), 0);
    ERR_clear_error();
  }
  EXPECT_EQ(record.calls, 0);
}

TEST_F(ExternalRsaKeyTest, TheSignerLivesAsLongAsTheKeyAndItsSigningContexts) {
  Record record;
  EvpPkeyPtr key =
      ExternalRsaKey(cert_->certificate.get(), std::make_unique<SoftwareSigner>(cert_->key.get(), &record));
  EvpPkeyCtxPtr context = NewSignContext(key.get(), EVP_sha256());
  // The context holds its own reference to the key, so this drops one of two and the signer stays
  // usable until the context goes.
  key.reset();
  EXPECT_FALSE(record.destroyed);
  const std::string digest(32, '\x5A');
  EXPECT_EQ(SignDigest(context.get(), digest).size(), 256u);
  EXPECT_EQ(record.calls, 1);
  context.reset();
  EXPECT_TRUE(record.destroyed);
}

TEST(ExternalRsaKey, RefusesACertificateWhoseKeyIsNotRsa) {
  EvpPkeyPtr ec(EVP_EC_gen("P-256"));
  ASSERT_TRUE(ec);
  // Only the public key is filled in; the key type is refused without needing a complete or signed
  // certificate.
  X509Ptr cert(X509_new());
  ASSERT_TRUE(cert);
  ASSERT_EQ(X509_set_pubkey(cert.get(), ec.get()), 1);
  Record record;
  try {
    ExternalRsaKey(cert.get(), std::make_unique<SoftwareSigner>(ec.get(), &record));
    ADD_FAILURE() << "no exception";
  } catch (const EngineException& e) {
    EXPECT_STREQ(e.what(), "A chave privada do certificado não é RSA");
  }
  // Ownership passes with the call, so the signer is destroyed even when no key comes back.
  EXPECT_TRUE(record.destroyed);
}

}  // namespace
}  // namespace orvo
