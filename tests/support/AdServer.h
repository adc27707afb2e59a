// AdServer: a loopback ad server for the tests: the documents a test writes (VAST, VMAP,
// media copies) served from a folder of its own by tests/support/http_server.py, with
// every request logged by the server with its arrival time. Tests check what the server
// saw. Owns the folder and the server; used from the test's thread.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HttpServer.h"

class AdServer {
 public:
  AdServer() : root_(makeRoot()), server_(root_) {}
  ~AdServer() { std::system(("rm -rf '" + root_ + "'").c_str()); }

  bool running() const { return server_.running(); }
  // The URL of `path` on this server (behaviour prefixes such as "slow/3/" allowed).
  std::string url(const std::string& path) const { return server_.url(path); }
  const std::string& root() const { return root_; }

  // Writes `text` as the file `name` and returns its URL.
  std::string put(const std::string& name, const std::string& text) const {
    std::ofstream(root_ + "/" + name, std::ios::binary) << text;
    return url(name);
  }
  // Copies a file (a clip) in as `name` and returns its URL.
  std::string copy(const std::string& name, const std::string& from) const {
    std::system(("cp '" + from + "' '" + root_ + "/" + name + "'").c_str());
    return url(name);
  }

  std::vector<HttpServer::Request> requests() const { return server_.requests(); }
  // The requests whose path starts with "/" + prefix, oldest first.
  std::vector<HttpServer::Request> requests(const std::string& prefix) const {
    std::vector<HttpServer::Request> out;
    for (const HttpServer::Request& r : server_.requests()) {
      if (r.path.compare(0, prefix.size() + 1, "/" + prefix) == 0) out.push_back(r);
    }
    return out;
  }

 private:
  static std::string makeRoot() {
    std::string pattern = testing::TempDir() + "/adserver_XXXXXX";
    if (!mkdtemp(pattern.data())) return testing::TempDir();
    return pattern;
  }

  std::string root_;
  HttpServer server_;
};
