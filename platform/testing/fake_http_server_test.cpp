/*
 * Exercises the fake HTTP server through the real HTTP client. Each test scripts answers first,
 * then sends requests with a fresh Client and checks the status, body and headers that come back.
 * The scripting has to come first because Get and Client().Do block until the answer arrives. The
 * tests cover queued answers ahead of a standing one, choosing among "*" routes and the 404
 * fallback, handlers reading the recorded request, scripted event streams, and destroying a server
 * while a stream is stalled.
 */
#include "platform/testing/fake_http_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/cancel/context.h"
#include "platform/http/client.h"

namespace platform::testing {
namespace {

using http::Client;
using http::Request;

// Flattens the outcome into "status body" or "error: ..." so that each expectation is one string
// comparison; `method` goes into the request, and the server only supplies the URL.
std::string Get(const FakeHttpServer& server, const std::string& method, const std::string& path) {
  auto r = Client().Do(cancel::Background(), Request{.method = method, .url = server.Url(path)});
  if (!r.ok()) return "error: " + r.error().text();
  return std::to_string(r->status) + " " + r->body;
}

TEST(FakeHttpServerTest, QueuesComeFirstThenTheStandingAnswer) {
  FakeHttpServer server;
  server.Enqueue("GET", "/x", FakeResponse::Text("first", 503));
  server.Enqueue("GET", "/x", FakeResponse::Text("second"));
  server.Respond("GET", "/x", FakeResponse::Text("always"));
  // The two queued answers are used up in the order they were enqueued; after that, the Respond
  // answer serves each later request.
  EXPECT_EQ(Get(server, "GET", "/x"), "503 first");
  EXPECT_EQ(Get(server, "GET", "/x"), "200 second");
  EXPECT_EQ(Get(server, "GET", "/x"), "200 always");
  EXPECT_EQ(Get(server, "GET", "/x"), "200 always");
}

TEST(FakeHttpServerTest, MostSpecificRouteAnswersAndTheRestIs404) {
  FakeHttpServer server;
  server.Respond("*", "*", FakeResponse::Text("any"));
  server.Respond("POST", "*", FakeResponse::Text("any post"));
  server.Respond("*", "/p", FakeResponse::Text("any method on /p"));
  server.Respond("POST", "/p", FakeResponse::Text("post /p"));
  // The exact method and path win over every wildcard. GET /p matches only "*" /p and "*" "*" and
  // takes the more specific; POST /q likewise takes POST "*" over "*" "*".
  EXPECT_EQ(Get(server, "POST", "/p"), "200 post /p");
  EXPECT_EQ(Get(server, "GET", "/p"), "200 any method on /p");
  EXPECT_EQ(Get(server, "POST", "/q"), "200 any post");
  EXPECT_EQ(Get(server, "DELETE", "/q"), "200 any");

  FakeHttpServer empty;
  EXPECT_EQ(Get(empty, "GET", "/nothing"), "404 fake server: nothing scripted for GET /nothing");
  // An unmatched request is still recorded and counted.
  EXPECT_EQ(empty.request_count(), 1u);
}

TEST(FakeHttpServerTest, HandlersSeeTheRecordedRequest) {
  FakeHttpServer server;
  // Param decodes the value, so q=a+b%21 reads as "a b!"; the header was sent as X-A and is found
  // as x-a.
  server.Handle("POST", "/echo", [](const RecordedRequest& r) {
    return FakeResponse::Json(r.body + "|" + r.Param("q") + "|" + r.Header("x-a"));
  });
  auto r = Client().Do(
      cancel::Background(),
      Request{.method = "POST", .url = server.Url("/echo?q=a+b%21&z"), .headers = {{"X-A", "1"}}, .body = "hi"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->body, "hi|a b!|1");
  EXPECT_EQ(r->headers.Get("Content-Type"), "application/json");
  // query keeps the raw, undecoded form, and a key without "=" such as z reads as empty.
  EXPECT_EQ(server.request(0).query, "q=a+b%21&z");
  EXPECT_EQ(server.request(0).Param("z"), "");
}

TEST(FakeHttpServerTest, StreamsWriteEventsAsTheyAreScripted) {
  FakeHttpServer server;
  server.Respond("GET", "/s",
                 FakeStream().Status(201).WithHeader("X-Trace", "t").Event("line1\nline2").Write(": c\n\n"));
  auto r = Client().Do(cancel::Background(), Request{.url = server.Url("/s")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->headers.Get("X-Trace"), "t");
  EXPECT_EQ(r->headers.Get("Content-Type"), "text/event-stream");
  // Event puts "data: " before each of its lines and ends with a blank line; Write passes its text
  // through unchanged.
  EXPECT_EQ(r->body, "data: line1\ndata: line2\n\n: c\n\n");
}

TEST(FakeHttpServerTest, WaitForRequestsAndStopWhileStalled) {
  auto server = std::make_unique<FakeHttpServer>();
  auto gate = std::make_shared<StallGate>();
  server->Respond("GET", "/stall", FakeStream().Event("a").Stall(gate));
  std::string url = server->Url("/stall");
  std::thread client([url] {
    // Ends with an error once the server goes away mid-stream.
    EXPECT_FALSE(Client().Do(cancel::Background(), Request{.url = url}).ok());
  });
  // Waiting for the request and then for the stall ensures the reset below happens while the
  // stream is held open mid-body.
  EXPECT_TRUE(server->WaitForRequests(1));
  EXPECT_TRUE(gate->WaitStalled());
  server.reset();  // must not wait for the gate
  client.join();
  EXPECT_FALSE(gate->WaitClientGone(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace platform::testing
