// The HTTPS connection over WinHTTP, under Wine, against the fault peers that
// https_connection_windows_test.py runs on the Linux side: their authority is
// made a trusted root of this user, then a kept connection that dies after
// reading a request (the request must fail, not go out again: the driver
// counts what the peer read), an answer trickled past the call's time limit,
// and answers past the size bound.
#include "platform/https_connection.h"

#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "platform/winhttp_support.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

std::string Required(const char* name) {
  const std::string value = testing::GetEnv(name).value_or("");
  EXPECT_FALSE(value.empty()) << name << " is not set (the test runs from https_connection_windows_test.py)";
  return value;
}

// Makes the peers' authority (a PEM file) a trusted root of the current user
// for the test program's life.
class TrustedRoot : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string pem = testing::ReadFile(PathFromUtf8(Required("ORVO_TEST_ROOT_CA")));
    DWORD size = 0;
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                     &size, nullptr, nullptr));
    std::string der(size, '\0');
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                     reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr));
    root_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    ASSERT_NE(root_, nullptr);
    ASSERT_TRUE(CertAddEncodedCertificateToStore(root_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                 size, CERT_STORE_ADD_REPLACE_EXISTING, &added_))
        << std::hex << GetLastError();
    // Wine keeps a system store's changes until commit or close.
    CertControlStore(root_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }
  void TearDown() override {
    if (added_ != nullptr) CertDeleteCertificateFromStore(added_);
    if (root_ != nullptr) {
      CertControlStore(root_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
      CertCloseStore(root_, 0);
    }
  }

 private:
  HCERTSTORE root_ = nullptr;
  const CERT_CONTEXT* added_ = nullptr;
};

const ::testing::Environment* const kRoot = ::testing::AddGlobalTestEnvironment(new TrustedRoot);

HttpsOptions Options() {
  HttpsOptions options;
  options.connect_timeout = std::chrono::seconds(20);
  options.stall_timeout = std::chrono::seconds(20);
  return options;
}

HttpsRequest Post(const std::string& url, std::string_view body) {
  HttpsRequest request;
  request.url = url;
  request.body = body;
  request.headers = {"Content-Type: text/xml"};
  return request;
}

// The peer answers the first request, reads the second and closes, and
// answers the third: the second fails, the third (a decision of ours) goes
// out on a new connection. The driver checks that the peer read three.
TEST(HttpsConnectionWindowsTest, RequestOnAKeptConnectionThatDiesIsNotSentAgain) {
  HttpsConnection connection(Options());
  const std::string body(100000, 'b');
  const HttpsRequest request = Post(Required("ORVO_TEST_URL_DIES"), body);
  HttpsResponse response;
  HttpsFailure failure = connection.Exchange(request, response);
  ASSERT_EQ(failure.fault, HttpsFault::kNone) << failure.code << " " << failure.text;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "ok");
  failure = connection.Exchange(request, response);
  EXPECT_EQ(failure.fault, HttpsFault::kClosed) << failure.code << " " << failure.text;
  failure = connection.Exchange(request, response);
  EXPECT_EQ(failure.fault, HttpsFault::kNone) << failure.code << " " << failure.text;
}

// The guard's own decision, whatever WinHTTP does with a dead kept
// connection (Wine's does not send the request again, real Windows' may):
// a request that goes to a new connection after it was sent is stopped
// before connecting; the first connection, and a request not yet sent, are
// left alone.
TEST(HttpsConnectionWindowsTest, GuardStopsARequestTakenToANewConnectionAfterItWentOut) {
  const InternetHandlePtr session = OpenSession(SessionOptions{});
  ASSERT_TRUE(session);
  const InternetHandlePtr connection(WinHttpConnect(session.get(), L"localhost", 443, 0));
  ASSERT_TRUE(connection);
  struct Case {
    const char* name;
    std::vector<DWORD> statuses;
    bool stopped;
  };
  const Case kCases[] = {
      {"first connection, sent, answered",
       {WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER, WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER,
        WINHTTP_CALLBACK_STATUS_SENDING_REQUEST, WINHTTP_CALLBACK_STATUS_REQUEST_SENT},
       false},
      {"kept connection, sent, then a new connection",
       {WINHTTP_CALLBACK_STATUS_SENDING_REQUEST, WINHTTP_CALLBACK_STATUS_REQUEST_SENT,
        WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER},
       true},
      {"a second connection before anything was sent",
       {WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER, WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER,
        WINHTTP_CALLBACK_STATUS_SENDING_REQUEST},
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    InternetHandlePtr request(WinHttpOpenRequest(connection.get(), L"POST", L"/", nullptr, WINHTTP_NO_REFERER,
                                                 WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    ASSERT_TRUE(request);
    ServerCheck guard("", L"localhost");
    ASSERT_TRUE(guard.Arm(request.get(), /*verify=*/false));
    for (DWORD status : c.statuses) guard.Notify(request.get(), status);
    EXPECT_EQ(guard.closed(), c.stopped);
    EXPECT_EQ(guard.resent(), c.stopped);
    if (guard.closed()) (void)request.release();  // closed by the guard
  }
}

// A server only the extra bundle vouches for: the first exchange shows the
// bundle its certificate, and both exchanges are answered.
TEST(HttpsConnectionWindowsTest, ServerVouchedForByTheExtraBundleOnly) {
  HttpsOptions options = Options();
  options.ca_file = Required("ORVO_TEST_BUNDLE_CA");
  options.call_timeout = std::chrono::seconds(60);
  HttpsConnection connection(options);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    HttpsResponse response;
    const HttpsFailure failure = connection.Exchange(Post(Required("ORVO_TEST_URL_BUNDLE"), "{\"a\":1}"), response);
    EXPECT_EQ(failure.fault, HttpsFault::kNone) << failure.code << " " << failure.text;
    EXPECT_EQ(response.body, "ok");
  }
}

TEST(HttpsConnectionWindowsTest, TrickledAnswerIsStoppedByTheCallTimeLimit) {
  HttpsOptions options = Options();
  options.stall_timeout = std::chrono::seconds(3);
  options.call_timeout = std::chrono::milliseconds(2500);
  HttpsConnection connection(options);
  HttpsResponse response;
  const auto start = std::chrono::steady_clock::now();
  const HttpsFailure failure = connection.Exchange(Post(Required("ORVO_TEST_URL_TRICKLE"), "<a/>"), response);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(failure.fault, HttpsFault::kCallTimeout) << failure.code << " " << failure.text;
  EXPECT_GE(elapsed, std::chrono::milliseconds(2000));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(HttpsConnectionWindowsTest, AnswersPastTheBoundStopTheTransfer) {
  for (const char* name : {"ORVO_TEST_URL_LARGE", "ORVO_TEST_URL_ENDLESS"}) {
    SCOPED_TRACE(name);
    HttpsOptions options = Options();
    options.max_answer_bytes = 5000;
    HttpsConnection connection(options);
    HttpsResponse response;
    const HttpsFailure failure = connection.Exchange(Post(Required(name), "<a/>"), response);
    EXPECT_EQ(failure.fault, HttpsFault::kTooLarge) << failure.code << " " << failure.text;
    EXPECT_LE(response.body.size(), 5000u);
  }
}

}  // namespace
}  // namespace orvo
