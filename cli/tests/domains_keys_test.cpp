// domains and keys as a user meets them: the real executable against a
// scripted service.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_peer.h"

namespace drovan {
namespace {

using nlohmann::json;
using testing::Reply;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::TestPeer;
using testing::without_cr;

// Runs the client executable as a separate process and checks its exit status, its two output
// streams and the request it sent. A test scripts a reply for a method and path on the peer, calls
// the fixture's run helper, then reads the result and the peer's last request. Scripting the same
// route again changes the reply for later runs, so the order of those calls matters within a test.
// GoogleTest builds a new fixture for each test, so neither the home directory nor the scripted
// replies carry over.
class Backend : public ::testing::Test {
 protected:
  // Turns one command line into a finished run. With `terminal` set, `out` is refilled from the
  // terminal capture, so tests read the same field in both modes.
  RunResult drovan(std::vector<std::string> args, bool terminal = false,
                   std::map<std::string, std::optional<std::string>> env = {}) {
    RunOptions o;
    o.args = std::move(args);
    // The address goes after the caller's arguments, so tests list just the command and its own
    // options.
    o.args.push_back("--api-url=" + peer.url());
    o.home = home.path().string();
    // emplace leaves an existing key alone, so a caller's DROVAN_TOKEN entry wins, even one
    // holding std::nullopt. Plain assignment would overwrite it and give the login test a token.
    env.emplace("DROVAN_TOKEN", "tok");
    o.env = std::move(env);
    o.terminal_out = terminal;
    RunResult r = run(o);
    // What the terminal shows; wine's console draws it its own way, so
    // there the screen.
    if (terminal) r.out = testing::client_is_windows() ? testing::screen_of(r.tty) : without_cr(r.tty);
    return r;
  }
  TempDir home;
  TestPeer peer;
};

const json kPending = {{"domain", "www.example.com"}, {"verified", false}, {"txtName", "_drovan.www.example.com"},
                       {"txtValue", "drovan-verify=abc"}, {"cnameTarget", "blog.drovan.site"},
                       {"aRecords", {"192.0.2.1", 7, "192.0.2.2"}}, {"unknown", true}};
// `verified` is the string "true", not the boolean, and the expected state is still "waiting for
// DNS". The cnameTarget and aRecords members are absent, which gives an A line with an empty
// address.
const json kBare = {{"domain", "example.com"}, {"verified", "true"}, {"txtName", "_drovan.example.com"},
                    {"txtValue", "v"}};
// This and the next two are verified and differ in `certificate`: "active" shows as live,
// "issuing" as issuing, and a missing member as pending.
const json kLive = {{"domain", "live.example.com"}, {"verified", true}, {"certificate", "active"}};
const json kIssuing = {{"domain", "new.example.com"}, {"verified", true}, {"certificate", "issuing"}};
const json kNoCert = {{"domain", "old.example.com"}, {"verified", true}};

TEST_F(Backend, DomainListBlocks) {
  // The braces hold five objects rather than name and value pairs, so they become a JSON array,
  // one element per domain.
  peer.on("GET", "/api/projects/blog/domains", Reply::json({kPending, kBare, kLive, kIssuing, kNoCert}));
  RunResult r = drovan({"domains", "blog"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole text is compared, so spacing counts: the A line without an address ends in two
  // spaces, and a blank line closes the list.
  EXPECT_EQ(r.out,
            "  www.example.com  waiting for DNS\n"
            "    TXT    _drovan.www.example.com  drovan-verify=abc\n"
            "    CNAME  www.example.com  blog.drovan.site   (bare domain: A www.example.com 192.0.2.1, 192.0.2.2)\n"
            "  example.com  waiting for DNS\n"
            "    TXT    _drovan.example.com  v\n"
            "    A      example.com  \n"
            "  live.example.com  live\n"
            "  new.example.com  issuing\n"
            "  old.example.com  pending\n"
            "\n");

  // The same listing on a terminal gains colour: bold names, yellow for waiting and pending, green
  // for live, grey for the bare domain note. The exact comparison above shows that piped output
  // has no escape codes.
  r = drovan({"domains", "blog"}, /*terminal=*/true);
  EXPECT_NE(r.out.find("  \x1b[1mwww.example.com\x1b[0m  \x1b[33mwaiting for DNS\x1b[0m\n"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b[90m(bare domain: A www.example.com 192.0.2.1, 192.0.2.2)\x1b[0m"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b[32mlive\x1b[0m"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b[33mpending\x1b[0m"), std::string::npos);

  json doc = json::parse(drovan({"domains", "blog", "--json"}).out);
  EXPECT_EQ(doc[0], kPending);  // unchanged, members this command does not read included
}

TEST_F(Backend, DomainEmptyList) {
  peer.on("GET", "/api/projects/blog/domains", Reply::json(json::array()));
  // An empty list is a hint for people but still a valid array with --json, so a script can parse
  // either case alike.
  EXPECT_EQ(drovan({"domains", "blog"}).out, "No custom domains. Add one: drovan domains blog add www.example.com\n");
  EXPECT_EQ(drovan({"domains", "blog", "--json"}).out, "[]\n");
}

TEST_F(Backend, DomainAddVerifyRemove) {
  json added = kPending;
  added["domain"] = "www.example.com";
  peer.on("POST", "/api/projects/blog/domains", Reply::json(added));
  RunResult r = drovan({"domains", "blog", "add", "WWW.Example.com"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The name is sent as typed. The lower-case form in the output below comes from the reply's
  // `domain`, so the client shows what the service stored rather than its own argument.
  EXPECT_EQ(peer.last_request().body, R"({"domain":"WWW.Example.com"})");
  EXPECT_EQ(r.out,
            "✔ Added www.example.com. Add these records at your DNS provider:\n"
            "  www.example.com  waiting for DNS\n"
            "    TXT    _drovan.www.example.com  drovan-verify=abc\n"
            "    CNAME  www.example.com  blog.drovan.site   (bare domain: A www.example.com 192.0.2.1, 192.0.2.2)\n"
            "Then run: drovan domains blog verify www.example.com\n");
  // The argument `x` does not matter here, because the printed document is the scripted reply.
  EXPECT_EQ(json::parse(drovan({"domains", "blog", "add", "x", "--json"}).out), added);

  peer.on("POST", "/api/projects/blog/domains/www.example.com/verify",
          Reply::json({{"verified", false}, {"message", "TXT record not found yet"}, {"extra", 1}}));
  r = drovan({"domains", "blog", "verify", "www.example.com"});
  // A negative answer is still a completed check, so the exit status is 0 and the reply's message
  // is printed after a different mark.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "… TXT record not found yet\n");
  EXPECT_EQ(peer.last_request().body, "");
  r = drovan({"domains", "blog", "verify", "www.example.com"}, true);
  // Just the mark is coloured; the message stays plain.
  EXPECT_EQ(r.out, "\x1b[33m…\x1b[0m TXT record not found yet\n");
  EXPECT_EQ(json::parse(drovan({"domains", "blog", "verify", "www.example.com", "--json"}).out)["extra"], 1);
  // Replaces the reply scripted above, so the next run sees a verified domain.
  peer.on("POST", "/api/projects/blog/domains/www.example.com/verify",
          Reply::json({{"verified", true}, {"message", "Domain verified"}}));
  EXPECT_EQ(drovan({"domains", "blog", "verify", "www.example.com"}).out, "✔ Domain verified\n");

  // A 204 reply has no body, so the confirmation and the --json document below have to be built
  // from the command's own arguments.
  peer.on("DELETE", "/api/projects/blog/domains/www.example.com", Reply::raw(204, ""));
  for (const char* word : {"remove", "rm"}) {
    r = drovan({"domains", "blog", word, "www.example.com"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✔ www.example.com disconnected.\n");
    EXPECT_EQ(peer.last_request().method, "DELETE");
  }
  // Compared as text, not parsed, which also pins the two-space indent, the member order and the
  // final newline.
  EXPECT_EQ(drovan({"domains", "blog", "rm", "www.example.com", "--json"}).out,
            "{\n  \"domain\": \"www.example.com\",\n  \"project\": \"blog\",\n  \"removed\": true\n}\n");

  peer.on("POST", "/api/projects/blog/domains", Reply::json({{"error", "Domain already connected"}}, 409));
  r = drovan({"domains", "blog", "add", "x.example.com", "--json"});
  // The exit status is 1, not the HTTP status; 409 travels inside the error document. Standard
  // output stays empty, so a script reading it does not mistake an error for a result.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "{\"error\":\"Domain already connected\",\"status\":409}\n");
}

// `createdAt` has no line in the text form but must survive in the --json output.
const json kKeys = {{"url", "https://blog.drovan.site/db"}, {"anonKey", "anon-123"}, {"serviceKey", "svc-SECRET"},
                    {"createdAt", "x"}};

TEST_F(Backend, KeysText) {
  peer.on("GET", "/api/projects/blog/keys", Reply::json(kKeys));
  RunResult r = drovan({"keys", "blog"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Labels are padded so that values start at column 14: "Service key" is 11 characters plus 2
  // spaces, "URL" is 3 plus 10.
  EXPECT_EQ(r.out,
            "URL          https://blog.drovan.site/db\n"
            "Anon key     anon-123\n"
            "Service key  svc-SECRET\n"
            "\n"
            "The anon key is safe in browser code (access rules apply). Keep the service key\n"
            "on servers only: it can read and change everything in this project's database.\n"
            "\n"
            "  createClient('https://blog.drovan.site/db', 'anon-123')\n");
  EXPECT_EQ(r.err, "");  // keys never reach standard error
  EXPECT_EQ(peer.last_request().method, "GET");

  // A key of the wrong type and a missing key both print as empty values instead of stopping the
  // command.
  peer.on("GET", "/api/projects/blog/keys", Reply::json({{"url", "u"}, {"anonKey", 5}}));
  r = drovan({"keys", "blog"});
  EXPECT_NE(r.out.find("Anon key     \nService key  \n"), std::string::npos) << r.out;
}

TEST_F(Backend, KeysRotate) {
  peer.on("POST", "/api/projects/blog/keys/rotate", Reply::json(kKeys));
  RunResult r = drovan({"keys", "blog", "--rotate"});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 can match only at the start, so this is a prefix test: the notice comes
  // first, then a blank line, then the usual key listing.
  EXPECT_EQ(r.out.rfind("✔ New keys for blog; the old ones no longer work.\n\nURL          ", 0), 0u) << r.out;
  EXPECT_EQ(peer.last_request().body, "");

  r = drovan({"keys", "blog", "--rotate", "--json"});
  EXPECT_EQ(json::parse(r.out), kKeys);
  // The sample call belongs to the text form and would break the JSON.
  EXPECT_EQ(r.out.find("createClient"), std::string::npos);

  peer.on("POST", "/api/projects/blog/keys/rotate", Reply::json({{"error", "Deploy the project first"}}, 409));
  r = drovan({"keys", "blog", "--rotate"});
  EXPECT_EQ(r.status, 1);
  // No part of the key listing or the success notice may be printed when the service refuses.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✖ Deploy the project first\n");
}

TEST_F(Backend, NeedALogin) {
  for (auto args : std::vector<std::vector<std::string>>{{"domains", "p"}, {"domains", "p", "add", "x.com"},
                                                         {"keys", "p"}, {"keys", "p", "--rotate"}}) {
    // std::nullopt takes the place of the default token, and the fresh home holds no saved login,
    // so the client has no credentials from either source.
    RunResult r = drovan(args, false, {{"DROVAN_TOKEN", std::nullopt}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✖ Not logged in. Run `drovan login`, or set DROVAN_TOKEN\n");
  }
  // Checked after all four commands: each must refuse before it contacts the service.
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace drovan
