#include "main/cli.h"

#include <gtest/gtest.h>

#include <sstream>

namespace drovan {
namespace {

struct Parsed {
  ParseOutcome outcome;
  std::string out, err;
};

Parsed parse(std::vector<std::string> args) {
  std::ostringstream out, err;
  Parsed p{parse_command_line(args, out, err), "", ""};
  p.out = out.str();
  p.err = err.str();
  return p;
}

// The parsed command line; a rejected one fails the test and reads as an
// empty record.
struct Accepted {
  std::string command;  // the command's first name
  nlohmann::json args;  // its arguments by identifier
  std::optional<std::string> api_url;
  bool json = false;
};

Accepted parse_ok(std::vector<std::string> args) {
  Parsed p = parse(args);
  EXPECT_TRUE(p.outcome.cli.has_value()) << "args rejected: " << p.err;
  if (!p.outcome.cli) return Accepted{"", nlohmann::json::object()};
  const Cli& cli = *p.outcome.cli;
  return Accepted{cli.command.name(), cli.command.values(), cli.api_url, cli.json};
}

nlohmann::json args_of(std::vector<std::string> args) { return parse_ok(args).args; }

std::string top_level_help() { return parse({"--help"}).out; }

TEST(CommandLine, NoArgumentsPrintsTopLevelHelpOnStderrWithStatus2) {
  Parsed p = parse({});
  EXPECT_FALSE(p.outcome.cli);
  EXPECT_EQ(p.outcome.exit_status, 2);
  EXPECT_EQ(p.out, "");
  EXPECT_NE(p.err.find("Deploy static sites instantly"), std::string::npos);
  EXPECT_NE(p.err.find("DROVAN_NO_SKILL=1 turns that off."), std::string::npos);
}

TEST(CommandLine, UsageErrorsExitWith2OnStderr) {
  const std::vector<std::vector<std::string>> cases = {
      {"--json"},                       // global option alone: no command
      {"bogus"},                        // unknown command
      {"-v"},                           // -v exists only under rollback/download
      {"history"},                      // missing project
      {"rollback"}, {"teardown"}, {"download"}, {"domains"}, {"keys"},
      {"domains", "add", "x.com"},      // subcommand words win over the project
      {"domains", "p", "add"},          // add without a domain
      {"rollback", "p", "-v", "abc"},
      {"rollback", "p", "--version", "0x10"},
      {"rollback", "p", "--version=+3"},
      {"rollback", "p", "-v", " 7"},
      {"download", "p", "-v", "9223372036854775808"},  // one past int64 max
      {"rollback", "p", "-v", "-9223372036854775809"},  // one past int64 min
      {"list", "--json", "--json"},
      {"--json", "list", "--json"},     // repeated across levels
      {"--api-url", "a", "list", "--api-url", "b"},
      {"deploy", "--dry-run", "--dry-run"},
      {"login", "-e"},                  // missing option value
      {"whoami", "extra"},              // surplus argument
      {"list", "-V"},                   // the version flag is top-level only
  };
  for (const auto& args : cases) {
    Parsed p = parse(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_FALSE(p.outcome.cli) << joined;
    EXPECT_EQ(p.outcome.exit_status, 2) << joined;
    EXPECT_EQ(p.out, "") << joined;
    EXPECT_NE(p.err, "") << joined;
  }
}

TEST(CommandLine, HelpAndVersionGoToStdoutWithStatus0) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--help"}, "Deploy static sites instantly"},
      {{"-h"}, "Docs: https://"},
      {{"help"}, "Print this message or the help of the given subcommand(s)"},
      {{"help", "deploy"}, "List the files that would be uploaded, without uploading"},
      {{"deploy", "--help"}, "Project name (defaults to the directory name)"},
      {{"domains", "help"}, "Connect a domain (then add the DNS records it prints and verify)"},
      {{"domains", "help", "add"}, "Usage: drovan domains add"},
      {{"-V"}, "drovan 0.1.2\n"},
      {{"--version"}, "drovan 0.1.2\n"},
  };
  for (const auto& [args, expected] : cases) {
    Parsed p = parse(args);
    EXPECT_FALSE(p.outcome.cli) << args[0];
    EXPECT_EQ(p.outcome.exit_status, 0) << args[0];
    EXPECT_NE(p.out.find(expected), std::string::npos) << args[0] << "\n" << p.out;
  }
  EXPECT_EQ(parse({"-V"}).out, "drovan 0.1.2\n");
}

TEST(CommandLine, TopLevelHelpListsCommandsInOrderAndEndsWithClosingText) {
  std::string help = top_level_help();
  const char* order[] = {"login", "signup", "logout", "whoami", "token", "deploy", "list", "history",
                         "rollback", "teardown", "download", "domains", "keys", "install", "update"};
  size_t at = help.find("Subcommands:");
  ASSERT_NE(at, std::string::npos);
  for (const char* name : order) {
    size_t next = help.find(std::string("\n  ") + name + " ", at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
  const std::string closing =
      "The /drovan AI skill is installed on first run (and refreshed after upgrades)\n"
      "for Claude Code (~/.claude/skills), Codex and Gemini CLI (~/.agents/skills) and,\n"
      "when present, Copilot (~/.copilot/skills). DROVAN_NO_SKILL=1 turns that off.\n"
      "Update the CLI with `drovan update`.\n"
      "\n"
      "Non-interactive use (CI, scripts, AI agents):\n"
      "  DROVAN_TOKEN     use this token instead of the saved login (see `drovan token`)\n"
      "  DROVAN_PASSWORD  password for login/signup without a prompt\n"
      "  DROVAN_API_URL   server URL\n"
      "  --json           machine-readable output; errors go to stderr as {\"error\": ...}\n"
      "Docs: https://drovan.dev/docs · AI guide: https://drovan.dev/skill.md\n";
  EXPECT_EQ(help.substr(help.size() - closing.size()), closing);
}

TEST(CommandLine, SecondNamesWorkButStayOutOfEveryHelp) {
  EXPECT_EQ(parse_ok({"ls"}).command, "list");
  auto d = args_of({"domains", "site", "rm", "x.com"});
  ASSERT_FALSE(d["action"].is_null());
  EXPECT_EQ(d["action"]["remove"]["domain"], "x.com");

  for (auto args : std::vector<std::vector<std::string>>{{"--help"}, {"domains", "--help"}, {"list", "--help"}}) {
    std::string out = parse(args).out;
    for (const char* hidden : {" ls ", " ls\n", "ls,", ", ls", " rm ", " rm\n", "rm,", ", rm"})
      EXPECT_EQ(out.find(hidden), std::string::npos) << hidden << " in\n" << out;
  }
}

TEST(CommandLine, CommandHelpShowsOptionTextsOnlyWhereGiven) {
  std::string signup = parse({"signup", "--help"}).out;
  std::string login = parse({"login", "--help"}).out;
  EXPECT_NE(signup.find("--email EMAIL"), std::string::npos);
  EXPECT_NE(signup.find("--password PASSWORD"), std::string::npos);
  EXPECT_EQ(signup.find("shell history"), std::string::npos);
  EXPECT_NE(login.find("Prefer typing it at the prompt, or DROVAN_PASSWORD; flags end up in shell history"),
            std::string::npos);
  // Globals are listed in every command's help; the footer only at the top.
  EXPECT_NE(login.find("--api-url URL"), std::string::npos);
  EXPECT_NE(login.find("--json"), std::string::npos);
  EXPECT_EQ(login.find("Docs: "), std::string::npos);
  // The domains project is shown as required although the parser checks it later.
  EXPECT_NE(parse({"domains", "--help"}).out.find("Usage: drovan domains [OPTIONS] PROJECT"), std::string::npos);
}

TEST(CommandLine, GlobalOptionsStandAnywhere) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"--json", "--api-url", "http://x/", "list"},
           {"list", "--json", "--api-url=http://x/"},
           {"--api-url", "http://x/", "list", "--json"},
       }) {
    Accepted cli = parse_ok(args);
    EXPECT_TRUE(cli.json);
    EXPECT_EQ(cli.api_url, "http://x/");
    EXPECT_EQ(cli.command, "list");
  }
  Accepted nested = parse_ok({"domains", "p", "verify", "x.com", "--json"});
  EXPECT_TRUE(nested.json);
  Accepted plain = parse_ok({"whoami"});
  EXPECT_FALSE(plain.json);
  EXPECT_FALSE(plain.api_url);
  EXPECT_EQ(parse_ok({"whoami", "--api-url", ""}).api_url, "");
}

// "--name=" gives the empty value, as typed; the next word stays a word of
// its own.
TEST(CommandLine, EmptyValueAfterEqualsSignIsTheValue) {
  struct Case {
    std::vector<std::string> args;
    std::string command;
    std::optional<std::string> api_url;
    nlohmann::json args_subset;
  };
  const std::vector<Case> cases = {
      {{"whoami", "--api-url="}, "whoami", "", nlohmann::json::object()},
      {{"--api-url=", "whoami"}, "whoami", "", nlohmann::json::object()},
      {{"list", "--api-url=", "--json"}, "list", "", nlohmann::json::object()},
      {{"login", "--email=", "-p", "x"}, "login", std::nullopt, {{"email", ""}, {"password", "x"}}},
      {{"deploy", "--project=", "dist"}, "deploy", std::nullopt, {{"dir", "dist"}, {"project", ""}}},
      {{"download", "p", "--out="}, "download", std::nullopt, {{"out", ""}}},
      // After "--" every word is an argument, equals sign and all.
      {{"deploy", "--", "--project="}, "deploy", std::nullopt, {{"dir", "--project="}, {"project", nullptr}}},
  };
  for (const auto& c : cases) {
    Accepted a = parse_ok(c.args);
    EXPECT_EQ(a.command, c.command) << c.args[0];
    EXPECT_EQ(a.api_url, c.api_url) << c.args[0];
    for (const auto& [key, value] : c.args_subset.items()) EXPECT_EQ(a.args[key], value) << key;
  }
  EXPECT_TRUE(parse_ok({"list", "--api-url=", "--json"}).json);
  // An empty number is still no number.
  Parsed bad = parse({"rollback", "p", "--version="});
  EXPECT_EQ(bad.outcome.exit_status, 2);
  EXPECT_NE(bad.err.find("--version: invalid value ''"), std::string::npos) << bad.err;
}

TEST(CommandLine, CommandArgumentsFillTheirRecords) {
  auto login = args_of({"login", "-e", "a@b.c", "--password=pw"});
  EXPECT_EQ(login["email"], "a@b.c");
  EXPECT_EQ(login["password"], "pw");
  EXPECT_TRUE(args_of({"signup"})["email"].is_null());

  auto deploy = args_of({"deploy"});
  EXPECT_TRUE(deploy["dir"].is_null());
  EXPECT_TRUE(deploy["project"].is_null());
  EXPECT_EQ(deploy["dry_run"], false);
  deploy = args_of({"deploy", "--dry-run", "dist", "-p", "My Site"});
  EXPECT_EQ(deploy["dir"], "dist");
  EXPECT_EQ(deploy["project"], "My Site");
  EXPECT_EQ(deploy["dry_run"], true);
  EXPECT_EQ(args_of({"deploy", "--", "-odd"})["dir"], "-odd");

  EXPECT_EQ(args_of({"rollback", "p", "-v", "3"})["version"], 3);
  EXPECT_EQ(args_of({"rollback", "p", "--version", "3"})["version"], 3);
  EXPECT_EQ(args_of({"rollback", "p", "--version=-2"})["version"], -2);
  EXPECT_TRUE(args_of({"rollback", "p"})["version"].is_null());
  auto dl = args_of({"download", "p", "-s", "-o", "out/dir", "-v", "9223372036854775807"});
  EXPECT_EQ(dl["project"], "p");
  EXPECT_EQ(dl["source"], true);
  EXPECT_EQ(dl["out"], "out/dir");
  EXPECT_EQ(dl["version"], INT64_MAX);
  EXPECT_EQ(args_of({"download", "p", "-v", "-9223372036854775808"})["version"], INT64_MIN);

  auto td = args_of({"teardown", "p", "-y"});
  EXPECT_EQ(td["yes"], true);
  auto keys = args_of({"keys", "p", "--rotate"});
  EXPECT_EQ(keys["project"], "p");
  EXPECT_EQ(keys["rotate"], true);
  auto up = args_of({"update", "--check", "--force"});
  EXPECT_TRUE(up["check"] == true && up["force"] == true);

  auto dom = args_of({"domains", "p"});
  EXPECT_EQ(dom["project"], "p");
  EXPECT_TRUE(dom["action"].is_null());
  dom = args_of({"domains", "p", "add", "x.com"});
  EXPECT_EQ(dom["action"]["add"]["domain"], "x.com");
  dom = args_of({"domains", "p", "verify", "x.com"});
  EXPECT_EQ(dom["action"]["verify"]["domain"], "x.com");
}

}  // namespace
}  // namespace drovan
