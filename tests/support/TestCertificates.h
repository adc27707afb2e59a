// TestCertificates: the certificates of tests/support/make_test_certificates.sh, made by
// openssl into a fresh temporary folder for the lifetime of this object (removed with it).
// Used from the test's thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class TestCertificates {
 public:
  TestCertificates() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nplayer-certs-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    std::string command = "bash '" NPLAYER_TEST_CERTIFICATES "' '" + dir_ + "' >/dev/null 2>&1";
    made_ = system(command.c_str()) == 0;
  }
  ~TestCertificates() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  bool made() const { return made_; }
  // The certificate (NAME.pem) and key (NAME.key) of one server or authority of the script.
  std::string cert(const std::string& name) const { return dir_ + "/" + name + ".pem"; }
  std::string key(const std::string& name) const { return dir_ + "/" + name + ".key"; }

 private:
  std::string dir_;
  bool made_ = false;
};
