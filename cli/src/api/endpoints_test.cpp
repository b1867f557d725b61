// The file name a download's "Content-Disposition" suggests, on this build's
// system. It runs in the Windows build's unit tests too, where names that
// Windows cannot store as written give no name.
#include "api/endpoints.h"

#include <gtest/gtest.h>

namespace drovan {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(SuggestedFileName, FollowsTheContentDisposition) {
  // `name` is the suggestion; a row marked kNotOnWindows gives none there.
  constexpr bool kNotOnWindows = true;
  struct Case {
    std::optional<std::string_view> header;
    std::optional<std::string> name;
    bool not_on_windows = false;
  };
  for (const Case& c : {
           Case{std::nullopt, std::nullopt},
           Case{R"(attachment; filename="site.zip")", "site.zip"},
           Case{"attachment; filename=site.zip", "site.zip"},
           Case{R"(attachment; filename="")", std::nullopt},
           Case{"attachment; filename=", std::nullopt},
           Case{R"(attachment; filename="../x.zip")", std::nullopt},
           Case{R"(attachment; filename="a\b.zip")", std::nullopt},
           Case{R"(attachment; filename="..")", std::nullopt},
           Case{"attachment; filename=\"s\xc3\xa9.zip\"", std::nullopt},
           Case{"attachment; filename=\"a\x01.zip\"", std::nullopt},
           Case{"attachment", std::nullopt},
           Case{R"(attachment; filename="a.zip"; size=3)", "a.zip"},
           Case{"attachment; filename=a.zip; size=3", "a.zip"},
           Case{R"(attachment; filename="a;b.zip")", "a;b.zip"},
           Case{"attachment;\tfilename=\"tab.zip\"", "tab.zip"},
           // The ends of what a header value may hold, and of what a name may be.
           Case{R"(attachment; filename="a b~.zip")", "a b~.zip"},
           Case{"attachment; filename=\"a\x7f.zip\"", std::nullopt},
           Case{"attachment; filename=\"a\x1f.zip\"", std::nullopt},
           Case{"attachment; filename=\"a\x80.zip\"", std::nullopt},
           Case{R"(attachment; filename=""a.zip"")", "a.zip"},
           Case{R"(attachment; filename=".")", std::nullopt},
           Case{R"(attachment; filename="/")", std::nullopt},
           Case{R"(attachment; filename="a.zip\")", std::nullopt},
           // Names Windows cannot store as written: "a:b.zip" would be a
           // stream of the file "a" and "C:x.zip" a file elsewhere on drive
           // C:; the other characters it reserves; a tab; dots and spaces at
           // the end, which it drops; device names, with any extension.
           Case{R"(attachment; filename="a:b.zip")", "a:b.zip", kNotOnWindows},
           Case{R"(attachment; filename="C:x.zip")", "C:x.zip", kNotOnWindows},
           Case{R"(attachment; filename="a*b?.zip")", "a*b?.zip", kNotOnWindows},
           Case{R"(attachment; filename="<a>.zip")", "<a>.zip", kNotOnWindows},
           Case{R"(attachment; filename="a|b.zip")", "a|b.zip", kNotOnWindows},
           Case{R"(attachment; filename="say "hi".zip")", R"(say "hi".zip)", kNotOnWindows},
           Case{"attachment; filename=\"a\tb.zip\"", "a\tb.zip", kNotOnWindows},
           Case{R"(attachment; filename="site.zip.")", "site.zip.", kNotOnWindows},
           Case{R"(attachment; filename="site.zip ")", "site.zip ", kNotOnWindows},
           Case{R"(attachment; filename="...")", "...", kNotOnWindows},
           Case{R"(attachment; filename="CON")", "CON", kNotOnWindows},
           Case{R"(attachment; filename="nul.zip")", "nul.zip", kNotOnWindows},
           Case{R"(attachment; filename="Com1.tar.gz")", "Com1.tar.gz", kNotOnWindows},
           Case{R"(attachment; filename="LPT0")", "LPT0", kNotOnWindows},
           Case{R"(attachment; filename="aux .zip")", "aux .zip", kNotOnWindows},
           Case{R"(attachment; filename="CONOUT$")", "CONOUT$", kNotOnWindows},
           // Close to those, and fine everywhere.
           Case{R"(attachment; filename="COM10.zip")", "COM10.zip"},
           Case{R"(attachment; filename="console.zip")", "console.zip"},
           Case{R"(attachment; filename="con-web.zip")", "con-web.zip"},
           Case{R"(attachment; filename=".site.zip")", ".site.zip"},
           Case{R"(attachment; filename=" a.zip")", " a.zip"},
       }) {
    auto expected = kWindows && c.not_on_windows ? std::nullopt : c.name;
    EXPECT_EQ(suggested_file_name(c.header), expected) << c.header.value_or("(none)");
  }
}

}  // namespace
}  // namespace drovan
