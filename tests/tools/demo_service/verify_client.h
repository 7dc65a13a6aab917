#pragma once
// Clients of the verification listener for its tests: curl for well-formed HTTPS requests (a
// client we did not write), a raw TLS client that writes exactly the bytes it is given, as slowly
// as asked, for malformed and abusive ones, and a card vote cast through the voting listener.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/demo_service/client.h"

namespace sorvimend::demo::testing {

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lowerName) const;
};

// One request with curl to https://127.0.0.1:PORT/PATH, the server checked against the demo
// root CA. headers are "Name: value" lines; method HEAD is sent as curl's --head (and no body is
// read: look at the bytes with rawTls).
HttpAnswer curlRequest(int port, const std::string& method, const std::string& path,
                       const std::vector<std::string>& headers = {}, const std::string& body = {});

// The RPC.Verify request body and its POST.
std::string verifyBody(const std::string& sessionId, const std::string& voteId);
HttpAnswer postVerify(int port, const std::string& body, const std::vector<std::string>& headers = {});

// What a raw exchange saw.
struct RawExchange {
  bool handshake = false;
  bool allWritten = false;  // every piece went out before the server closed
  std::string received;     // everything the server sent
  bool closedByServer = false;
  std::chrono::milliseconds took{0};
};

// Connects with TLS (the server checked as 127.0.0.1 under the demo root CA), writes the pieces
// with pause between them, then reads until the server closes or readFor has passed.
RawExchange rawTls(int port, const std::vector<std::string>& pieces,
                   std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                   std::chrono::milliseconds readFor = std::chrono::seconds(20));

// A plain TCP connection to the loopback port (-1 on failure); the caller closes it.
int tcpConnect(int port);
// True when the server closes the connection within the time (reading and dropping what comes).
bool closedWithin(int fd, std::chrono::milliseconds time);

// A copy of the demo election in dir (its files linked) whose election.json edit has changed.
// Returns dir, or "" on failure.
std::string electionVariant(const std::string& dir, const std::function<void(rapidjson::Document&)>& edit);

// A card vote of the demo voter (software card voter1-*-ec) through the voting listener.
struct CardVote {
  std::string sessionId;
  std::string voteId;
  std::string archive;  // the container bytes submitted
  Reply reply;          // the Vote answer
};
// archive: a container signed with voter1-sign-ec (vote-tool build).
CardVote castCardVote(int votingPort, const std::string& archive);

// The container vote-tool builds for the demo voter's first choice in district 0001.1; empty on
// failure.
std::string demoVoterContainer(const std::string& scratchDir);

}  // namespace sorvimend::demo::testing
