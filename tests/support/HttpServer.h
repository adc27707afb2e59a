// HttpServer: runs tests/support/http_server.py (a loopback HTTP server with chosen
// misbehaviours, see that script for its URL scheme) for the lifetime of this object.
// Owns the server process; the destructor ends it (stdin EOF, SIGTERM) and reaps it.
// Used from the test's thread; requests() opens its own connection and may be called
// while other threads stream from the server.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class HttpServer {
 public:
  struct Request {
    std::string path;        // with its query, as the client sent it
    std::string user_agent;  // empty when the request had none
    std::string range;       // the Range header, empty when none
    long long sent = 0;      // body bytes sent so far
  };

  // Serves the files of `root`. running() tells whether the server came up.
  explicit HttpServer(const std::string& root);
  // The same over HTTPS, with the certificate (chain) and key of two PEM files.
  // requests() is empty for such a server.
  HttpServer(const std::string& root, const std::string& cert_file, const std::string& key_file);
  // Plain HTTP whose answers share one sending budget following `schedule` (the script's
  // --schedule: "S:BITS,..." bits per second from S seconds after the first request).
  static std::unique_ptr<HttpServer> withSchedule(const std::string& root, const std::string& schedule);
  ~HttpServer();

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }

  // "http://127.0.0.1:<port>/" (https for a TLS server) followed by `path` (without a
  // leading slash).
  std::string url(const std::string& path) const;

  // Every request the server has answered or held so far, oldest first (the log's own
  // requests excluded). Empty when the log cannot be fetched.
  std::vector<Request> requests() const;

 private:
  HttpServer() = default;
  void start(const std::string& root, const std::vector<std::string>& extra_args);
  void stop();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;  // the server ends when this is closed
  int port_ = 0;
  bool tls_ = false;
};

// A loopback port that was free a moment ago: nothing listens there, so a connection to it
// is refused at once.
int freeLoopbackPort();
