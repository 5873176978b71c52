/*
 * Checks how TokenHelper gets the tenant slug out of a token: three pieces split by dots, the
 * middle one Base64 of a JSON object that holds empresa.slug. Token assembles the pieces and
 * SlugOf folds the result or the exception into one string, so that accepted and refused tokens
 * can both be checked from plain tables. The last test covers repeated calls on one object.
 */
#include "commands/token_helper.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hrapi/hr_simulator.h"

namespace orvo {
namespace {

using testing::Base64;

constexpr const char kHeader[] = "eyJhbGciOiJIUzI1NiJ9";

// Joins the pieces without checking them, so a test can pass a malformed payload or signature, or
// append to the result, as the three dots case does.
std::string Token(const std::string& payload_b64, const std::string& signature = "c2ln") {
  return std::string(kHeader) + "." + payload_b64 + "." + signature;
}

// A payload whose Base64 needs characters 62 and 63 and padding, so both
// alphabets and the optional "=" are really exercised.
const std::string kPayload = R"({"empresa":{"slug":"acme"},"x":"?>?~~~"})";

// The helper is built outside the try: an exception from the constructor would fail the test and
// not be turned into text, since errors are expected from GetSlug alone. The prefix keeps a
// failure from being mistaken for a slug.
std::string SlugOf(const std::string& token) {
  TokenHelper helper(token);
  try {
    return helper.GetSlug();
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(TokenHelperTest, PayloadEncodingsThatTheBrowserMaySend) {
  const std::string url_safe = Base64(kPayload, true, false);
  const std::string standard = Base64(kPayload, false, true);
  // These assertions guard the test data. If kPayload were edited so that its encoding lost these
  // characters or its padding, the cases below would still pass but no longer tell the alphabets
  // apart.
  ASSERT_NE(url_safe.find_first_of('-'), std::string::npos);
  ASSERT_NE(url_safe.find_first_of('_'), std::string::npos);
  ASSERT_NE(standard.find_first_of('+'), std::string::npos);
  ASSERT_NE(standard.find_first_of('/'), std::string::npos);
  ASSERT_EQ(standard.substr(standard.size() - 2), "==");
  // Padding follows the length modulo 3. kPayload has 40 bytes, which leaves one over and gives
  // "=="; the extra "~" here makes 41, which leaves two over and gives a single "=".
  const std::string one_pad = Base64(R"({"empresa":{"slug":"acme"},"x":"?>?~~~~"})", false, true);
  ASSERT_EQ(one_pad.back(), '=');
  ASSERT_NE(one_pad[one_pad.size() - 2], '=');
  const std::string aligned = Base64(R"({"empresa":{"slug":"acme"}})", true, false);  // 27 bytes: no padding
  // 27 bytes make exactly 36 characters. The "Q" added below is then a 37th, whose six bits cannot
  // form a byte, so the decoded payload stays the same.
  ASSERT_EQ(aligned.size() % 4, 0u);

  struct Case {
    const char* name;
    std::string token;
    std::string slug;
  };
  const Case kCases[] = {
      {"url-safe alphabet without padding", Token(url_safe), "acme"},
      {"standard alphabet with padding", Token(standard), "acme"},
      {"standard alphabet without padding", Token(Base64(kPayload, false, false)), "acme"},
      {"one padding character", Token(one_pad), "acme"},
      {"lone trailing character ignored", Token(aligned + "Q"), "acme"},
      {"empty signature piece", Token(url_safe, ""), "acme"},
      {"numeric slug", Token(Base64(R"({"empresa":{"slug":15}})", true, false)), "15"},
      {"boolean slug", Token(Base64(R"({"empresa":{"slug":true}})", true, false)), "true"},
      {"fractional slug", Token(Base64(R"({"empresa":{"slug":1.5}})", true, false)), "1.5"},
      {"accented slug", Token(Base64(R"({"empresa":{"slug":"açaí"},"sub":"9"})", true, false)), "açaí"},
      {"later duplicate wins", Token(Base64(R"({"empresa":{"slug":"a"},"empresa":{"slug":"b"}})", true, false)), "b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SlugOf(c.token), c.slug);
  }
}

TEST(TokenHelperTest, EveryUnreadableTokenIsInvalidToken) {
  auto payload = [](const std::string& json) { return Base64(json, true, false); };
  const std::string good = payload(R"({"empresa":{"slug":"acme"}})");
  struct Case {
    const char* name;
    std::string token;
  };
  // All these share one message, whatever step fails. Two cases look alike but differ: the slug
  // sits in a raw string, so its \r\n is a JSON escape that becomes a real line break only after
  // parsing, while the signature carries the real characters from the start. The slug must
  // therefore be checked after decoding, and the token as it arrived.
  const Case kCases[] = {
      {"empty", ""},
      {"one dot", std::string(kHeader) + "." + good},
      {"three dots", Token(good) + "."},
      {"no dot", good},
      {"payload not Base64", Token("e*J9")},
      {"padding followed by data", Token("ey=J")},
      {"payload not JSON", Token(payload("empresa=acme"))},
      {"payload not UTF-8", Token(payload("{\"empresa\":{\"slug\":\"\xff\"}}"))},
      {"payload an array", Token(payload(R"([{"empresa":{"slug":"acme"}}])"))},
      {"no empresa", Token(payload(R"({"slug":"acme"})"))},
      {"empresa in other case", Token(payload(R"({"Empresa":{"slug":"acme"}})"))},
      {"empresa a string", Token(payload(R"({"empresa":"acme"})"))},
      {"no slug", Token(payload(R"({"empresa":{"nome":"acme"}})"))},
      {"slug null", Token(payload(R"({"empresa":{"slug":null}})"))},
      {"slug an object", Token(payload(R"({"empresa":{"slug":{"v":"acme"}}})"))},
      {"slug an array", Token(payload(R"({"empresa":{"slug":["acme"]}})"))},
      {"slug that would split a header", Token(payload(R"({"empresa":{"slug":"acme\r\nX-Admin: 1"}})"))},
      {"token that would split a header", Token(good, "c2ln\r\nX-Admin: 1")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SlugOf(c.token), "error: Invalid token");
  }
}

TEST(TokenHelperTest, KeepsTheTokenExactlyAndAnswersAgain) {
  const std::string token = testing::TokenForSlug("acme");
  TokenHelper helper(token);
  EXPECT_EQ(helper.token(), token);
  EXPECT_EQ(helper.GetSlug(), "acme");
  EXPECT_EQ(helper.GetSlug(), "acme");
  // One dot gives two pieces, so this fails before any payload is decoded.
  TokenHelper bad("x.y");
  EXPECT_THROW(bad.GetSlug(), std::runtime_error);
  EXPECT_THROW(bad.GetSlug(), std::runtime_error);  // a failure is not remembered as read
}

}  // namespace
}  // namespace orvo
