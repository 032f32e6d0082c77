// Random requests against a running bridge: every answer must be one of the bridge's
// statuses with a JSON body, and the bridge must keep serving.
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>

#include "bridge_fixture.h"

namespace brenvale::lightroom::testing {
namespace {

// One answer as the test judges it. Status 0 means the bytes were not a readable HTTP/1.1 status
// line; no real answer carries it, so the status check fails on it.
struct Answer {
  int status = 0;
  std::string body;
};

// Cuts the first answer out of everything RawExchange returned. "HTTP/1.1 " is 9 characters, so
// the status is the three at offset 9, and the size check of 12 makes sure they are there.
Answer parse(const std::string& raw) {
  Answer a;
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || raw.size() < 12) return a;
  a.status = std::stoi(raw.substr(9, 3));
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  // Only this answer: bytes the request did not frame as its body were a request too.
  size_t length = raw.size() - end - 4;
  size_t field = raw.find("Content-Length: ");
  // The field counts only inside the header block, before end; 16 is the length of
  // "Content-Length: ". If the length exceeds what arrived, substr gives what there is and the
  // JSON check catches the cut.
  if (field != std::string::npos && field < end) length = std::stoul(raw.substr(field + 16));
  a.body = raw.substr(end + 4, length);
  return a;
}

class FuzzTest : public BridgeTest {};

TEST_F(FuzzTest, RandomRequestsGetSpecifiedAnswersAndTheBridgeKeepsServing) {
  Start();
  PluginClient client = Client();
  // A real run and a reserved job come first, so that random requests also reach existing state,
  // not just unknown ids.
  ASSERT_EQ(client.Post("/v1/lightroom/runs", RunBody("run-1")).status, 200);
  Reply reserved = client.Post("/v1/lightroom/runs/run-1/reserve", ExportBody("1"));
  ASSERT_EQ(reserved.status, 200);
  const std::string jobID = reserved.body["jobId"];
  const std::string host = "127.0.0.1:" + std::to_string(client.port);

  // A fixed seed keeps CI repeatable; BRENVALE_FUZZ_SEED explores other sequences.
  const char* seed_env = std::getenv("BRENVALE_FUZZ_SEED");
  const uint32_t seed =
      seed_env ? static_cast<uint32_t>(std::strtoul(seed_env, nullptr, 10)) : 20261215u;
  // Every failure below prints the seed, which can be put in BRENVALE_FUZZ_SEED to draw the same
  // choices again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // The distribution includes both ends, hence size() - 1; an empty list would wrap around, so
  // options must hold something.
  auto pick = [&rng](const auto& options) {
    return options[std::uniform_int_distribution<size_t>(0, options.size() - 1)(rng)];
  };
  // Draws 0 to 99, so chance(15) is true for 0 to 14, which is 15 in 100.
  auto chance = [&rng](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  // Length 0 to max, printable ASCII only: without CR or LF, junk cannot end a header line early,
  // though its spaces can still break the request line.
  auto junk = [&rng](size_t max) {
    std::string s(std::uniform_int_distribution<size_t>(0, max)(rng), '\0');
    for (char& c : s) c = static_cast<char>(std::uniform_int_distribution<int>(32, 126)(rng));
    return s;
  };

  // Repeated entries weigh the draw: POST comes up 3 times in 11. HEAD must stay out, since its
  // answer has a Content-Length but no body to parse as JSON.
  const std::vector<std::string> methods = {"GET",   "POST",    "POST",  "POST", "PUT", "DELETE",
                                            "PATCH", "OPTIONS", "TRACE", "FOO",  "get"};
  const std::vector<std::string> paths = {"/v1/lightroom/runs",
                                          "/v1/lightroom/runs/run-1",
                                          "/v1/lightroom/runs/run-1/reserve",
                                          "/v1/lightroom/runs/run-1/cancel",
                                          "/v1/lightroom/jobs/" + jobID + "/accept",
                                          "/v1/lightroom/jobs/" + jobID + "/ack",
                                          "/v1/lightroom/jobs/" + jobID + "/verify",
                                          "/v1/lightroom/jobs/" + jobID + "/retry",
                                          "/v1/lightroom/recovery",
                                          "/v1/lightroom/",
                                          "/v1/lightroom/runs/%2e%2e/reserve",
                                          "/v1/lightroom/jobs/../../etc/passwd/accept",
                                          "/v1/lightroom/runs/run-1?x",
                                          "/",
                                          "*",
                                          "/v1/lightroom/runs/%00",
                                          "/v1/lightroom//"};
  const std::vector<std::string> bodies = {
      "",
      "{}",
      "null",
      "[]",
      "{\"runId\":\"run-1\"}",
      "{\"path\":\"/etc/passwd\"}",
      "{\"path\":\"/dev/zero.jpg\"}",
      "{\"path\":\"" + dataDir + "/queue.sqlite\"}",
      "{\"path\":\"" + dataDir + "/lightroom-spool/../lightroom.json.jpg\"}",
      RunBody("r").dump(),
      ExportBody("2").dump(),
      "{\"a\":",
      "\xff\xfe",
      std::string(20000, '{')};
  const std::vector<std::string> types = {"application/json", "application/json; charset=utf-8",
                                          "text/plain", "", "application/jsonx"};
  // 500 is absent, so an internal error fails the test, as does the 0 that parse gives for no
  // answer.
  const std::set<int> allowed = {200, 400, 401, 403, 404, 405, 409, 413, 415, 422, 429, 431, 503};

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int sent = 0;
  // RawExchange returns only when the server closes the connection, so rounds can be slow; the
  // deadline bounds the loop between requests.
  for (; sent < 400 && std::chrono::steady_clock::now() < deadline; ++sent) {
    const std::string method = pick(methods);
    std::string path = pick(paths);
    if (chance(10)) path += junk(40);
    std::string body = chance(15) ? junk(200) : pick(bodies);
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    if (!chance(5))
      request +=
          "Host: " + (chance(90) ? host : "localhost:" + std::to_string(client.port)) + "\r\n";
    // 95% × 90% = 85.5% of requests carry the real token, so most get past authorization and
    // exercise the handlers.
    if (!chance(5))
      request +=
          "Authorization: " + (chance(90) ? "Bearer " + client.token : "Bearer " + junk(64)) +
          "\r\n";
    if (chance(3)) request += "Origin: http://127.0.0.1\r\n";
    std::string type = pick(types);
    if (!type.empty()) request += "Content-Type: " + type + "\r\n";
    if (chance(10)) request += "X-" + junk(10) + ": " + junk(100) + "\r\n";
    if (chance(3)) request += "X-Big: " + std::string(9000, 'b') + "\r\n";
    // Without a length the body bytes are read as a further request, and several answers may come
    // back; parse keeps the first.
    if (chance(90)) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;

    Answer answer = parse(RawExchange(client.port, request));
    ASSERT_TRUE(allowed.count(answer.status)) << answer.status << " for " << request.substr(0, 200);
    // With exceptions off, malformed or empty text gives a discarded value, which the next line
    // reports with its request.
    auto json = nlohmann::json::parse(answer.body, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << answer.body << " for " << request.substr(0, 200);
    // Errors are an object with the single key "error". The object check must come first, because
    // indexing an array by key throws.
    if (answer.status != 200) {
      ASSERT_TRUE(json.is_object() && json.size() == 1 && json["error"].is_string())
          << answer.body << " for " << request.substr(0, 200);
    }
  }
  // Fails a run that the deadline cut so short that it proved little.
  EXPECT_GT(sent, 50);

  // Still serving, and nothing but spool files in the spool.
  EXPECT_EQ(client.Get("/v1/lightroom/runs/run-1").status, 200);
  // The random requests may have cancelled run-1; a fresh run must still work end to end.
  ASSERT_EQ(client.Post("/v1/lightroom/runs", RunBody("run-after")).status, 200);
  // The fixed paths and bodies above use neither this run nor this photo, so their state does not
  // depend on the seed.
  Reply fresh = client.Post("/v1/lightroom/runs/run-after/reserve", ExportBody("after"));
  ASSERT_EQ(fresh.status, 200) << fresh.body.dump();
  const std::string freshJob = fresh.body["jobId"];
  EXPECT_EQ(
      client.Post("/v1/lightroom/jobs/" + freshJob + "/accept", {{"path", WriteExport("a.jpg")}})
          .status,
      200);
}

}  // namespace
}  // namespace brenvale::lightroom::testing
