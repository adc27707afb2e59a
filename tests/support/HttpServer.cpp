/*
 * Runs a python HTTP server script as a child process for a test and lets the test ask what was
 * requested of it. The constructors and withSchedule() differ only in the extra script arguments
 * they hand to start(), which spawns the child and reads its port from the first line it prints.
 * url() and requests() build on that port; requests() fetches the server's own log over a plain
 * socket and parses it. stop(), also run by the destructor, ends and reaps the child.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

extern char** environ;

namespace {

// How long the server gets to end after SIGTERM, and how often that is checked.
constexpr int kStopGraceMs = 5000;
constexpr int kStopPollMs = 20;

// How long the server may take to start and print its port (python start-up on a busy
// machine, or under a sanitizer-slowed parent).
constexpr int kStartTimeoutMs = 20000;
// The server ends by itself after this long, should the test process die without ending it.
const char kServerLifetimeSeconds[] = "900";
// Longest wait for one piece of the log's answer.
constexpr int kLogTimeoutMs = 10000;

// Reads byte by byte so that nothing after the newline is consumed. The timeout applies to each
// byte, not to the whole line; on timeout, end of file or error, what was read so far is returned,
// possibly "".
std::string readLine(int fd, int timeout_ms) {
  std::string line;
  char c = 0;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, timeout_ms) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "%2F" as 2 * 16 + 15 = 47, a '/'. A '%' without two hex digits after it is kept as it
// stands.
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// GET `path` with HTTP/1.0 and returns the body, or "" on any failure.
std::string fetch(int port, const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL makes a connection closed by the server a failed send instead of a SIGPIPE that
    // would end the test process.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      pollfd p{fd, POLLIN, 0};
      ssize_t n = 0;
      // With HTTP/1.0 the server closes the connection after its answer, so reading until recv()
      // gives 0 collects the whole body without looking at a length.
      while (poll(&p, 1, kLogTimeoutMs) > 0 && (n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  size_t body = answer.find("\r\n\r\n");
  if (answer.compare(0, 12, "HTTP/1.1 200") != 0 || body == std::string::npos) return "";
  return answer.substr(body + 4);
}

}  // namespace

HttpServer::HttpServer(const std::string& root) { start(root, {}); }

HttpServer::HttpServer(const std::string& root, const std::string& cert_file, const std::string& key_file)
    : tls_(true) {
  // tls_ is already set here; url() picks https by it, and requests() returns nothing.
  start(root, {"--tls", cert_file, key_file});
}

std::unique_ptr<HttpServer> HttpServer::withSchedule(const std::string& root, const std::string& schedule) {
  std::unique_ptr<HttpServer> server(new HttpServer());
  server->start(root, {"--schedule", schedule});
  return server;
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start(const std::string& root, const std::vector<std::string>& extra_args) {
  int in[2];
  int out[2];
  // Close-on-exec keeps these ends out of every spawned program; the dup2 actions below give the
  // child copies without that flag as its stdin and stdout.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string script = NPLAYER_HTTP_SERVER;
  std::vector<const char*> argv = {"python3", script.c_str(), root.c_str(), "--max-seconds",
                                   kServerLifetimeSeconds};
  for (const std::string& arg : extra_args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // The parent must drop its copy of the write end, or readLine() would not see end of file when
  // the child dies before printing a port.
  close(out[1]);
  stdin_fd_ = in[1];
  if (spawned != 0) {
    // Keeps stop() from signalling or waiting for a process that was never started.
    pid_ = -1;
  } else {
    // No line within the timeout leaves port_ at 0, while pid_ stays set so that stop() still ends
    // the child.
    port_ = atoi(readLine(out[0], kStartTimeoutMs).c_str());
  }
  close(out[0]);
}

// Can be called again: the fields are reset, so a second call does nothing.
void HttpServer::stop() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // A server that does not end by itself within the grace time is killed, so that a
    // test never hangs in its tear-down.
    int status = 0;
    bool reaped = false;
    // At most 5000 / 20 = 250 checks; WNOHANG returns 0 while the child still runs.
    for (int waited_ms = 0; waited_ms < kStopGraceMs && !reaped; waited_ms += kStopPollMs) {
      reaped = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!reaped) usleep(kStopPollMs * 1000);
    }
    if (!reaped) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  pid_ = -1;
  port_ = 0;
}

// `path` comes without a leading slash, since one is added here.
std::string HttpServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::vector<HttpServer::Request> HttpServer::requests() const {
  std::vector<Request> requests;
  if (!running() || tls_) return requests;
  std::istringstream lines(fetch(port_, "/_log"));
  std::string line;
  while (std::getline(lines, line)) {
    std::string fields[4];
    std::istringstream parts(line);
    for (std::string& field : fields) {
      // Fields are split at tabs before decoding, so an encoded tab (%09) inside a field does not
      // split it. Missing fields stay empty, and an empty last one counts as 0.
      std::getline(parts, field, '\t');
      field = percentDecoded(field);
    }
    requests.push_back({fields[0], fields[1], fields[2], atoll(fields[3].c_str())});
  }
  return requests;
}

// Binding with sin_port left at 0 makes the kernel choose an unused port, which getsockname() then
// reports. The socket is closed so that the caller can bind the port itself.
int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}
