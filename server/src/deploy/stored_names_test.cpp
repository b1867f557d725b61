#include "deploy/stored_names.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "support/zip_maker.h"

namespace drovan::server {
namespace {

using testing::build_zip;
using testing::ZipEntrySpec;

std::optional<std::vector<std::string>> names_of(const std::string& archive) {
  drovan::testing::TempDir dir;
  std::filesystem::path file = dir.path() / "upload.zip";
  std::ofstream(file, std::ios::binary) << archive;
  return read_stored_names(file);
}

TEST(StoredNames, AreTheDirectorysBytesUnchanged) {
  std::vector<std::string> names = {"index.html", std::string("index.html\0", 11), "index.html\x1b",
                                    "caf\x82.html", "caf\xc3\xa9/a.css"};
  std::vector<ZipEntrySpec> entries;
  for (const std::string& n : names) entries.push_back(ZipEntrySpec{n, "x"});
  struct Case {
    const char* layout;
    std::string archive;
  } cases[] = {
      {"plain end record", build_zip(entries)},
      {"ZIP64 end record", build_zip(entries, true)},
      {"archive comment", build_zip(entries, false, "made by hand")},
      {"ZIP64 end record and comment", build_zip(entries, true, "made by hand")},
  };
  for (const Case& c : cases) EXPECT_EQ(names_of(c.archive), names) << c.layout;
  EXPECT_EQ(names_of(build_zip({})), std::vector<std::string>{});
}

TEST(StoredNames, AnUnreadableDirectoryGivesNothing) {
  std::string good = build_zip({{"index.html", "x"}, {"a.css", "y"}});
  std::string bad_header = good;
  bad_header[bad_header.find("PK\x01\x02")] = 'X';
  std::string overcount = good;
  overcount[overcount.size() - 22 + 10] = 9;  // entries on this disk
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"not an archive", "hello"},
      {"cut short", good.substr(0, good.size() - 5)},
      {"central header damaged", bad_header},
      {"more entries than the directory holds", overcount},
      {"ZIP64 locator pointing nowhere", [] {
         std::string z = build_zip({{"index.html", "x"}}, true);
         z[z.size() - 22 - 12] = '\x7f';  // the ZIP64 record's offset
         return z;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(names_of(c.archive), std::nullopt) << c.what;
}

}  // namespace
}  // namespace drovan::server
