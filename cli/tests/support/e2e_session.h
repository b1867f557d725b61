#pragma once
// What most end-to-end tests start from: a drovan-server of their own, a
// home folder for the client's settings, a work folder for sites, and the
// client run as that user.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/server_harness.h"
#include "support/temp_dir.h"

namespace drovan::testing {

class E2eSession : public ::testing::Test {
 protected:
  explicit E2eSession(std::vector<std::string> server_args = {}) : server_(std::move(server_args)) {}

  RunResult drovan(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    return run_drovan(std::move(args), home_.path().string(), std::move(env));
  }
  // Runs with --json, expects success and returns the document.
  nlohmann::json drovan_json(std::vector<std::string> args) {
    args.push_back("--json");
    RunResult r = drovan(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }
  // A new account, logged in against this test's server.
  void sign_up(const std::string& email = "ann@example.com") {
    RunResult r = drovan({"signup", "-e", email, "-p", "correct horse", "--api-url", server_.url()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The JSON error document of a failed --json run.
  static nlohmann::json error_of(const RunResult& r) { return nlohmann::json::parse(r.err); }

  ServerHarness server_;
  TempDir home_;
  TempDir work_;
};

}  // namespace drovan::testing
