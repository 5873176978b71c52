// The program's HTTPS connection against a local peer that fails on purpose:
// a kept connection that dies after reading a request (the request must not
// go out again), a redirect (not followed), an answer trickled past the
// call's time limit, and answers past the size bound, announced or endless.
// The peer counts every request it read.
#include "platform/https_connection.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/https_fault_peer.h"

namespace orvo {
namespace {

using testing::HttpsFaultPeer;

HttpsOptions Trusting(const HttpsFaultPeer& peer) {
  HttpsOptions options;
  options.ca_file = peer.ca_file();
  options.connect_timeout = std::chrono::seconds(10);
  options.stall_timeout = std::chrono::seconds(10);
  return options;
}

HttpsRequest Request(const HttpsFaultPeer& peer, const std::string& method, std::string_view body) {
  HttpsRequest request;
  request.method = method;
  request.url = peer.url();
  request.body = body;
  if (!body.empty()) request.headers = {"Content-Type: text/xml"};
  return request;
}

// A kept connection that reads the second request and closes without an
// answer: libcurl, left alone, sends that request again on a new connection.
// Here the attempt fails, the peer has read it once, and the next exchange
// (a decision of the caller) goes out on a new connection.
TEST(HttpsConnectionTest, RequestOnAKeptConnectionThatDiesIsNotSentAgain) {
  struct Case {
    const char* name;
    const char* method;
    std::string body;
  };
  const Case kCases[] = {
      {"POST with a body", "POST", std::string(100000, 'b')},
      {"POST without a body", "POST", ""},
      {"GET", "GET", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpsFaultPeer peer(nlohmann::json::array({"answer", "close"}));
    HttpsConnection connection(Trusting(peer));
    const HttpsRequest request = Request(peer, c.method, c.body);
    HttpsResponse response;
    ASSERT_EQ(connection.Exchange(request, response).fault, HttpsFault::kNone);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "ok");

    const HttpsFailure failure = connection.Exchange(request, response);
    EXPECT_EQ(failure.fault, HttpsFault::kClosed) << failure.text;
    EXPECT_EQ(failure.code, 52);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u) << requests.dump();
    EXPECT_EQ(requests[1]["connection"], requests[0]["connection"]);
    EXPECT_EQ(requests[1]["body_length"], c.body.size());

    ASSERT_EQ(connection.Exchange(request, response).fault, HttpsFault::kNone);
    requests = peer.Requests();
    ASSERT_EQ(requests.size(), 3u) << requests.dump();
    EXPECT_NE(requests[2]["connection"], requests[0]["connection"]);
  }
}

// A redirect is an answer like any other: its status reaches the caller and
// the address it names is not asked.
TEST(HttpsConnectionTest, RedirectIsNotFollowed) {
  HttpsFaultPeer peer(nlohmann::json::array({{{"status", 307}, {"headers", {{"Location", "/outro"}}}}}));
  HttpsConnection connection(Trusting(peer));
  HttpsResponse response;
  ASSERT_EQ(connection.Exchange(Request(peer, "POST", "<a/>"), response).fault, HttpsFault::kNone);
  EXPECT_EQ(response.status, 307);
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 1u) << requests.dump();
  EXPECT_EQ(requests[0]["path"], "/servico");
}

// A byte every half second never stalls the transfer; the call's own limit
// ends it.
TEST(HttpsConnectionTest, TrickledAnswerIsStoppedByTheCallTimeLimit) {
  HttpsFaultPeer peer(nlohmann::json::array({{{"trickle", 200}}}), 0.5);
  HttpsOptions options = Trusting(peer);
  options.stall_timeout = std::chrono::seconds(3);
  options.call_timeout = std::chrono::milliseconds(2500);
  HttpsConnection connection(options);
  HttpsResponse response;
  const auto start = std::chrono::steady_clock::now();
  const HttpsFailure failure = connection.Exchange(Request(peer, "POST", "<a/>"), response);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(failure.fault, HttpsFault::kCallTimeout) << failure.text;
  EXPECT_EQ(failure.code, 28);
  EXPECT_GE(elapsed, std::chrono::milliseconds(2500));
  EXPECT_LT(elapsed, std::chrono::seconds(8));
  EXPECT_GT(response.body.size(), 0u);
}

// Past the bound the transfer stops, whether the length was announced or
// the body has none; a body given to a sink is not bound.
TEST(HttpsConnectionTest, AnswersPastTheBoundStopTheTransfer) {
  struct Case {
    const char* name;
    nlohmann::json action;
    bool to_sink;
    HttpsFault fault;
  };
  const Case kCases[] = {
      {"announced, over", {{"size", 5001}}, false, HttpsFault::kTooLarge},
      {"announced, at the bound", {{"size", 5000}}, false, HttpsFault::kNone},
      {"endless", {{"endless", true}}, false, HttpsFault::kTooLarge},
      {"announced, over, to a sink", {{"size", 300000}}, true, HttpsFault::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpsFaultPeer peer(nlohmann::json::array({c.action}));
    HttpsOptions options = Trusting(peer);
    options.max_answer_bytes = 5000;
    HttpsConnection connection(options);
    HttpsRequest request = Request(peer, "POST", "<a/>");
    std::size_t sunk = 0;
    if (c.to_sink) request.success_sink = [&](std::string_view piece) { sunk += piece.size(); };
    HttpsResponse response;
    const HttpsFailure failure = connection.Exchange(request, response);
    EXPECT_EQ(failure.fault, c.fault) << failure.text;
    EXPECT_LE(response.body.size(), 5000u);
    if (c.to_sink) {
      EXPECT_EQ(sunk, 300000u);
    }
  }
}

}  // namespace
}  // namespace orvo
