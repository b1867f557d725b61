#include "api/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace drovan {
namespace {

template <class T>
std::string decode_failure(std::string_view text) {
  try {
    decode_json<T>(text);
  } catch (const Error& e) {
    return e.chain();
  }
  return "(decoded)";
}

TEST(Records, SessionAndUserReadTheirMembersAndIgnoreUnknownOnes) {
  auto s = decode_json<Session>(
      R"({"extra":[1,{"x":null}],"token":"tok","user":{"email":"a@b.c","role":"admin","plan":{"n":1}},"z":1})");
  EXPECT_EQ(s.token, "tok");
  EXPECT_EQ(s.user.email, "a@b.c");
  EXPECT_EQ(s.user.role, "admin");

  // Without "role" the role is empty; a repeated unknown member is no problem.
  s = decode_json<Session>(R"({"x":1,"x":2,"user":{"email":"a@b.c"},"token":"t"})");
  EXPECT_EQ(s.user.role, "");
}

struct Failure {
  const char* what;
  std::string_view text;
  std::string expected;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.what; }

class SessionFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(SessionFailures, NameTheProblemAndWhereItIs) {
  EXPECT_EQ(decode_failure<Session>(GetParam().text), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Records, SessionFailures,
    ::testing::Values(
        Failure{"missing token", R"({"user":{"email":"a@b.c"}})", "missing field `token` at line 1, column 26"},
        Failure{"missing email", R"({"token":"t","user":{"role":"x"}})",
                "missing field `email` at line 1, column 32"},
        Failure{"repeated member", R"({"token":"a","token":"b","user":{"email":"e"}})",
                "duplicate field `token` at line 1, column 20"},
        Failure{"repeat inside user", R"({"token":"a","user":{"email":"e","email":"f"}})",
                "duplicate field `email` at line 1, column 40"},
        Failure{"null role", R"({"token":"t","user":{"email":"e","role":null}})",
                "invalid type: null, expected a string at line 1, column 44"},
        Failure{"user of the wrong type", R"({"token":"t","user":"x"})",
                R"(invalid type: string "x", expected struct User at line 1, column 23)"},
        Failure{"token of the wrong type", R"({"token":7,"user":{"email":"e"}})",
                "invalid type: integer `7`, expected a string at line 1, column 10"},
        Failure{"not an object", R"([1])", "invalid type: sequence, expected struct Session at line 1, column 1"},
        Failure{"position on a later line", "{\n  \"token\": \"t\",\n  \"user\": {\n    \"email\": true\n  }\n}",
                "invalid type: boolean `true`, expected a string at line 4, column 17"}));

TEST(Records, NotJsonAtAllGivesTheReadersSyntaxError) {
  for (std::string_view text : {"", "   ", "<html><body>Bad gateway</body></html>", R"({"token":"t",)",
                                R"({"token":"t","user":{"email":"e"}} trailing)"}) {
    std::string message = decode_failure<Session>(text);
    EXPECT_TRUE(message.starts_with("parse error at line 1, column ")) << text << " -> " << message;
  }
}

TEST(Records, DeeplyNestedDocumentsAreRefusedNotRecursedInto) {
  std::string deep(100000, '[');
  EXPECT_EQ(decode_failure<Session>(deep), "recursion limit exceeded at line 1, column 129");
}

TEST(Records, IntegersMustFitSixtyFourSignedBits) {
  auto d = [](std::string_view version) {
    return decode_failure<Deployment>(R"({"version":)" + std::string(version) +
                                      R"(,"isActive":true,"fileCount":3,"hasSourceCode":false,"createdAt":"t"})");
  };
  EXPECT_EQ(d("9223372036854775807"), "(decoded)");
  EXPECT_EQ(d("-9223372036854775808"), "(decoded)");
  EXPECT_EQ(d("2.0"), "invalid type: floating point `2.0`, expected i64 at line 1, column 14");
  EXPECT_EQ(d("1e3"), "invalid type: floating point `1e3`, expected i64 at line 1, column 14");
  EXPECT_EQ(d("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1, column 30");
  EXPECT_EQ(d("-9223372036854775809"),
            "invalid type: floating point `-9223372036854775809`, expected i64 at line 1, column 31");
  EXPECT_EQ(d("\"4\""), R"(invalid type: string "4", expected i64 at line 1, column 14)");
}

// A value in the wrong place is quoted in the message, but never whole: it
// can be as long as the answer.
TEST(Records, LongValuesAreQuotedAsAnExcerpt) {
  auto user_of = [](const std::string& text) {
    return decode_failure<Session>(R"({"token":"t","user":")" + text + R"("})");
  };
  auto message = [](const std::string& quoted, std::size_t column) {
    return "invalid type: string \"" + quoted + "\", expected struct User at line 1, column " + std::to_string(column);
  };
  const std::string a24(24, 'a');
  EXPECT_EQ(user_of(std::string(1 << 20, 'a')), message(a24 + "…" + a24, 1048598));
  EXPECT_EQ(user_of(std::string(57, 'a')), message(a24 + "…" + a24, 79));
  EXPECT_EQ(user_of(std::string(56, 'a')), message(std::string(56, 'a'), 78));
}

TEST(Records, DeploymentsNeedEveryMember) {
  EXPECT_EQ(decode_failure<std::vector<Deployment>>(
                R"([{"version":1,"isActive":true,"fileCount":3,"hasSourceCode":false,"createdAt":"t"},)"
                R"({"version":2,"isActive":false,"fileCount":3,"hasSourceCode":true}])"),
            "missing field `createdAt` at line 1, column 148");
  EXPECT_EQ(decode_failure<std::vector<Deployment>>(R"({"version":1})"),
            "invalid type: map, expected a sequence at line 1, column 1");
}

TEST(Records, ProjectWithOnlyANameWritesNullsAndNoSuspendedReason) {
  auto projects = decode_json<std::vector<Project>>(R"([{"name":"site"},{"name":"b","version":null,"url":null}])");
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_FALSE(projects[0].version);
  EXPECT_EQ(to_json(projects[0]).dump(),
            R"({"customDomain":null,"deployedAt":null,"fileCount":null,"name":"site","url":null,"version":null})");
  // Null is the same as missing.
  auto expected = to_json(projects[0]);
  expected["name"] = "b";
  EXPECT_EQ(to_json(projects[1]), expected);
}

TEST(Records, OutputFormsUseTheWireNamesInSortedOrder) {
  auto project = decode_json<Project>(
      R"({"suspendedReason":"unpaid","url":"https://p.example","customDomain":"p.com","deployedAt":"2024-01-02T03:04:05Z",)"
      R"("fileCount":12,"version":4,"name":"p"})");
  EXPECT_EQ(to_json(project).dump(),
            R"({"customDomain":"p.com","deployedAt":"2024-01-02T03:04:05Z","fileCount":12,"name":"p",)"
            R"("suspendedReason":"unpaid","url":"https://p.example","version":4})");

  auto deployment = decode_json<Deployment>(
      R"({"version":3,"isActive":true,"fileCount":9,"hasSourceCode":true,"createdAt":"2024-01-02T03:04:05Z"})");
  EXPECT_EQ(to_json(deployment).dump(),
            R"({"createdAt":"2024-01-02T03:04:05Z","fileCount":9,"hasSourceCode":true,"isActive":true,"version":3})");

  auto result = decode_json<DeployResult>(
      R"({"project":"p","version":5,"files":2,"url":"https://p.example","hasSourceCode":false,"new":1})");
  EXPECT_EQ(to_json(result).dump(),
            R"({"files":2,"hasSourceCode":false,"project":"p","url":"https://p.example","version":5})");
}

// Each required member of each record, dropped in turn or set to null, fails
// the whole answer and is named; each optional one may go or be null.
TEST(Records, EveryRequiredMemberIsRequiredAndNoOtherIs) {
  struct Member {
    std::string name;
    bool required;
  };
  auto check = [](auto decode, const nlohmann::json& complete, const std::vector<Member>& members) {
    EXPECT_EQ(decode(complete.dump()), "(decoded)") << complete.dump();
    for (const auto& m : members) {
      SCOPED_TRACE(m.name);
      ASSERT_TRUE(complete.contains(m.name));
      nlohmann::json without = complete;
      without.erase(m.name);
      nlohmann::json null = complete;
      null[m.name] = nullptr;
      if (m.required) {
        EXPECT_TRUE(decode(without.dump()).starts_with("missing field `" + m.name + "` at line 1, column "))
            << decode(without.dump());
        EXPECT_TRUE(decode(null.dump()).starts_with("invalid type: null, expected ")) << decode(null.dump());
      } else {
        EXPECT_EQ(decode(without.dump()), "(decoded)");
        // A null role is refused like a wrong type; the other optional members take null for absent.
        EXPECT_EQ(decode(null.dump()).starts_with("invalid type: null"), m.name == "role") << decode(null.dump());
      }
    }
  };
  nlohmann::json user = {{"email", "a@b.c"}, {"role", "user"}};
  check(decode_failure<User>, user, {{"email", true}, {"role", false}});
  check(decode_failure<Session>, {{"token", "t"}, {"user", user}}, {{"token", true}, {"user", true}});
  check(decode_failure<Project>,
        {{"name", "p"}, {"version", 1}, {"fileCount", 2}, {"deployedAt", "d"}, {"customDomain", "c"}, {"url", "u"},
         {"suspendedReason", "s"}},
        {{"name", true}, {"version", false}, {"fileCount", false}, {"deployedAt", false}, {"customDomain", false},
         {"url", false}, {"suspendedReason", false}});
  check(decode_failure<Deployment>,
        {{"version", 1}, {"isActive", true}, {"fileCount", 2}, {"hasSourceCode", false}, {"createdAt", "c"}},
        {{"version", true}, {"isActive", true}, {"fileCount", true}, {"hasSourceCode", true}, {"createdAt", true}});
  check(decode_failure<DeployResult>,
        {{"project", "p"}, {"version", 1}, {"files", 2}, {"url", "u"}, {"hasSourceCode", true}},
        {{"project", true}, {"version", true}, {"files", true}, {"url", true}, {"hasSourceCode", true}});
  check(decode_failure<Latest>, {{"version", "0.1.3"}, {"url", "u"}}, {{"version", true}, {"url", true}});
}

TEST(Records, ValuesAlreadyReadFailWithoutPosition) {
  JsonValue null_value;
  try {
    decode_value<User>(null_value);
    FAIL() << "decoded";
  } catch (const Error& e) {
    EXPECT_EQ(e.chain(), "invalid type: null, expected struct User");
  }
}

}  // namespace
}  // namespace drovan
