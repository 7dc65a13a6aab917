/*
 * Clients for the verification listener's tests, built on the harness in harness.h: curl runs as a
 * shell command for well-formed HTTPS requests, and its header and body files are read back into
 * an HttpAnswer, while rawTls and tcpConnect/closedWithin drive the socket directly for malformed,
 * slow or dropped exchanges. Every TLS check uses the root CA of the demo election from
 * electionDir(). electionVariant and demoVoterContainer build inputs for the listener, and
 * castCardVote sends a card vote through the voting listener's two calls so that a test then holds
 * the session and vote IDs that Verify needs.
 */
#include "tests/tools/demo_service/verify_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "tools/demo-service/wire.h"
#include "util/base64.h"
#include "util/openssl_ptr.h"

namespace sorvimend::demo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Quotes text for sh: each single quote closes the quoted run, adds an escaped quote and reopens
// it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The cast to unsigned char keeps bytes above 0x7F out of the negative range that std::tolower
// does not accept.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string rootCa() { return electionDir() + "/pki/root-ca.pem"; }

void ignoreSigpipe() {
  // A server that cuts the connection must fail the write, not kill the test.
  static const bool ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)ignored;
}

}  // namespace

// The name must already be in lower case, because the map keys are lowered when parsed; a missing
// header gives an empty string.
std::string HttpAnswer::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

HttpAnswer curlRequest(int port, const std::string& method, const std::string& path,
                       const std::vector<std::string>& headers, const std::string& body) {
  HttpAnswer answer;
  char pattern[] = "/tmp/verify-curl-XXXXXX";
  // Without a temporary folder the answer keeps status 0.
  if (!::mkdtemp(pattern)) return answer;
  const fs::path dir = pattern;
  // curl's own exit status is not used: the status comes from the header file it writes, so a
  // failed connection leaves status 0. Its error text goes to the err file, which is never read.
  std::string command = "curl -sS --max-time 30 --cacert " + quoted(rootCa()) + " -D " + quoted((dir / "head").string()) +
                        " -o " + quoted((dir / "body").string());
  command += method == "HEAD" ? std::string(" --head") : " -X " + quoted(method);
  for (const auto& h : headers) command += " -H " + quoted(h);
  if (!body.empty()) {
    std::ofstream(dir / "request", std::ios::binary) << body;
    command += " --data-binary @" + quoted((dir / "request").string());
  }
  command += " " + quoted("https://127.0.0.1:" + std::to_string(port) + path) + " 2>" + quoted((dir / "err").string());
  int status = 0;
  shell(command, &status);
  std::istringstream head(readText((dir / "head").string()));
  for (std::string line; std::getline(head, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Each status line starts the headers again, so when curl sees more than one response only the
    // last one's status and headers are kept; atoi skips the space before the code, so "HTTP/1.1
    // 200 OK" gives 200.
    if (line.rfind("HTTP/", 0) == 0) {
      answer.status = std::atoi(line.c_str() + line.find(' '));
      answer.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
      // The value starts at the first character after the colon that is not a space.
      answer.headers[lower(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  // With --head curl writes the headers where the body would go.
  if (method != "HEAD") answer.body = readText((dir / "body").string());
  std::error_code ec;
  // The folder and its files are removed even when curl failed; an error in removing it is
  // ignored.
  fs::remove_all(dir, ec);
  return answer;
}

std::string verifyBody(const std::string& sessionId, const std::string& voteId) {
  return request("Verify", {{"OS", "Android 14"}, {"SessionID", sessionId}, {"VoteID", voteId}});
}

HttpAnswer postVerify(int port, const std::string& body, const std::vector<std::string>& headers) {
  // The JSON content type always goes first; the caller's headers follow it.
  std::vector<std::string> all = {"Content-Type: application/json"};
  all.insert(all.end(), headers.begin(), headers.end());
  return curlRequest(port, "POST", "/verify", all, body);
}

RawExchange rawTls(int port, const std::vector<std::string>& pieces, std::chrono::milliseconds pause,
                   std::chrono::milliseconds readFor) {
  ignoreSigpipe();
  RawExchange out;
  const auto start = Clock::now();
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  // A context that cannot be made or cannot load the root CA gives a RawExchange with every flag
  // false.
  if (!ctx || SSL_CTX_load_verify_locations(ctx.get(), rootCa().c_str(), nullptr) != 1) return out;
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  const int fd = tcpConnect(port);
  if (fd < 0) return out;
  SslPtr ssl(SSL_new(ctx.get()));
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
  SSL_set_fd(ssl.get(), fd);
  // Bounded reads: a server that neither answers nor closes ends the exchange after readFor.
  timeval limit{static_cast<time_t>(readFor.count() / 1000), static_cast<suseconds_t>(readFor.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  out.handshake = SSL_connect(ssl.get()) == 1;
  if (out.handshake) {
    out.allWritten = true;
    for (std::size_t i = 0; i < pieces.size() && out.allWritten; ++i) {
      // The pause comes only between pieces, never before the first one.
      if (i > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
      // An empty piece counts as written without a call to SSL_write; the first failed write stops
      // the loop, but whatever the server sent is still read.
      out.allWritten = pieces[i].empty() || SSL_write(ssl.get(), pieces[i].data(), static_cast<int>(pieces[i].size())) > 0;
    }
    char buf[4096];
    for (;;) {
      const int n = SSL_read(ssl.get(), buf, sizeof buf);
      if (n > 0) {
        out.received.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      // The receive timeout shows as "want read"; anything else is the end of the connection (a
      // close, a reset, or an end without close_notify when the server cut the socket).
      out.closedByServer = SSL_get_error(ssl.get(), n) != SSL_ERROR_WANT_READ;
      break;
    }
  }
  // Clears the OpenSSL errors this exchange left on the thread so that they do not show up in a
  // later call.
  ERR_clear_error();
  ::close(fd);
  // The time covers the whole exchange from the context onwards, including connect, handshake,
  // writes and reads.
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return out;
}

int tcpConnect(int port) {
  // SOCK_CLOEXEC keeps the descriptor out of the child processes the tests start.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool closedWithin(int fd, std::chrono::milliseconds time) {
  const auto deadline = Clock::now() + time;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A poll that times out or is interrupted goes round again, and the remaining time is worked
    // out anew each time.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // recv gives 0 on an orderly close and a negative value on an error such as a reset; both
    // count as closed. Data the server sends is dropped.
    if (n <= 0) return true;
  }
}

std::string electionVariant(const std::string& dir, const std::function<void(rapidjson::Document&)>& edit) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const char* entry : {"pki", "choices", "verify"}) {
    // An old entry is removed first because the link cannot be made over it; pki, choices and
    // verify are shared with the demo election, not copied.
    fs::remove(fs::path(dir) / entry, ec);
    fs::create_directory_symlink(fs::path(electionDir()) / entry, fs::path(dir) / entry, ec);
    if (ec) return {};
  }
  rapidjson::Document config;
  const std::string text = readText(electionDir() + "/election.json");
  config.Parse(text.c_str());
  // A missing or unparsable election.json gives an empty result before edit is called.
  if (!config.IsObject()) return {};
  edit(config);
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  config.Accept(writer);
  std::ofstream(fs::path(dir) / "election.json", std::ios::binary) << out.GetString();
  return dir;
}

CardVote castCardVote(int votingPort, const std::string& archive) {
  CardVote cast;
  cast.archive = archive;
  const std::string pki = electionDir() + "/pki/";
  const ClientIdentity card{pki + "voter1-auth-ec.pem", pki + "voter1-auth-ec.key.pem"};
  // VoterChoices comes first because Vote must carry the SessionID and Choices it returns; when it
  // fails only archive is set.
  Reply choices = call(votingPort, kChoicesName, "VoterChoices", {{"OS", "Linux"}, {"AuthMethod", "tls"}}, &card);
  if (!choices.ok()) return cast;
  cast.reply = call(votingPort, kVotingName, "Vote",
                    {{"OS", "Linux"},
                     {"AuthMethod", "tls"},
                     {"Choices", choices.result("Choices")},
                     {"SessionID", choices.result("SessionID")},
                     {"Type", "bdoc"},
                     {"Vote", base64EncodeLines(archive)}},
                    &card);
  cast.sessionId = cast.reply.result("SessionID");
  cast.voteId = cast.reply.result("VoteID");
  return cast;
}

std::string demoVoterContainer(const std::string& scratchDir) {
  const char* build = std::getenv("SV_BUILD_DIR");
  // SV_BUILD_DIR locates vote-tool; without it the result is empty.
  if (!build) return {};
  const std::string pki = electionDir() + "/pki/";
  const std::string out = scratchDir + "/vote.asice";
  int status = 0;
  shell(quoted(std::string(build) + "/bin/vote-tool") + " build --election-key " + quoted(pki + "election-2048.pub.der") +
            " --election-id DEMO2026 --question-id RK2026 --district-code 0001 --choice-number 101"
            " --list-name 'Eesti Tuleviku Erakond' --choice-name 'Mari Tamm' --signer-cert " +
            quoted(pki + "voter1-sign-ec.pem") + " --signer-key " + quoted(pki + "voter1-sign-ec.key.pem") +
            " --out " + quoted(out) + " >/dev/null 2>&1",
        &status);
  // A non-zero exit of vote-tool gives an empty result, and its output was already sent to
  // /dev/null.
  return status == 0 ? readText(out) : std::string();
}

}  // namespace sorvimend::demo::testing
