#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/error.h"
#include "packer/site_archive.h"
#include "packer/zip_writer.h"
#include "support/temp_dir.h"
#include "support/zip_inspect.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "support/process.h"
#include "support/unprivileged.h"
#endif

namespace drovan::packer {
namespace {

using testing::inspect_zip;
using testing::TempDir;
using Files = std::vector<std::string>;

std::string archive_of(const TempDir& d, const Files& files) {
  return std::string(build_site_archive(d.path(), files).view());
}

TEST(SiteArchive, EmptyListGivesOnlyTheEndRecord) {
  TempDir d;
  std::string zip = archive_of(d, {});
  EXPECT_EQ(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(SiteArchive, EntryHeadersCarryTheFixedFields) {
  TempDir d;
  d.write("index.html", "hi");
  auto z = inspect_zip(archive_of(d, {"index.html"}));
  ASSERT_EQ(z.entries.size(), 1u);
  const auto& e = z.entries[0];
  EXPECT_EQ(e.name, "index.html");
  EXPECT_FALSE(z.zip64_end);
  for (auto [central, local] : {std::pair{e.version_needed, e.local_version_needed}, {e.method, e.local_method},
                                {e.time, e.local_time}, {e.date, e.local_date}, {e.flags, e.local_flags}})
    EXPECT_EQ(central, local);
  EXPECT_EQ(e.made_by, 45);
  EXPECT_EQ(e.version_needed, 45);
  EXPECT_EQ(e.method, 8);
  EXPECT_EQ(e.time, 0x0000);
  EXPECT_EQ(e.date, 0x0021);
  EXPECT_EQ(e.flags, 0);
  EXPECT_EQ(e.crc32, 0xD8932AACu);  // CRC-32 of "hi"
  EXPECT_EQ(e.local_crc32, e.crc32);
  for (auto field : {e.size32, e.compressed_size32, e.local_size32, e.local_compressed_size32})
    EXPECT_EQ(field, 0xFFFFFFFFu);
  EXPECT_EQ(e.extra.size(), 20u);
  EXPECT_EQ(e.local_extra.size(), 20u);
  EXPECT_EQ(e.size, 2u);
  EXPECT_EQ(e.local_size, 2u);
  EXPECT_EQ(e.compressed_size, e.data.size());
  EXPECT_EQ(e.local_compressed_size, e.data.size());
  EXPECT_EQ(e.external_attributes, 0x81A40000u);
  EXPECT_EQ(e.offset, 0u);
  EXPECT_EQ(testing::inflate_raw(e.data), "hi");
}

TEST(SiteArchive, EntriesFollowTheListAndKeepTheirContents) {
  TempDir d;
  std::string big;
  for (int i = 0; big.size() < (3 << 20); ++i) big += "<p>line " + std::to_string(i * 7919 % 100003) + "</p>\n";
  d.write("assets/app.js", "console.log(1)");
  d.write("index.html", big);
  d.write("empty.txt", "");
  d.write("café.html", "é");
  auto z = inspect_zip(archive_of(d, {"assets/app.js", "index.html", "empty.txt", "café.html"}));
  ASSERT_EQ(z.entries.size(), 4u);
  EXPECT_EQ(z.entries[0].name, "assets/app.js");
  EXPECT_EQ(testing::inflate_raw(z.entries[0].data), "console.log(1)");
  EXPECT_EQ(z.entries[1].name, "index.html");
  EXPECT_EQ(z.entries[1].size, big.size());
  EXPECT_EQ(testing::inflate_raw(z.entries[1].data), big);
  EXPECT_EQ(z.entries[2].size, 0u);
  EXPECT_FALSE(z.entries[2].data.empty());  // an empty stream still has its final block
  EXPECT_EQ(testing::inflate_raw(z.entries[2].data), "");
  // Only a name with a byte of 0x80 or above is flagged as UTF-8.
  EXPECT_EQ(z.entries[0].flags, 0);
  EXPECT_EQ(z.entries[3].flags, 0x0800);
  EXPECT_EQ(z.entries[3].local_flags, 0x0800);
}

TEST(SiteArchive, SameContentsGiveTheSameBytes) {
  TempDir d;
  d.write("a.html", "aaa");
  d.write("b/c.css", "body{}");
  Files files{"a.html", "b/c.css"};
  std::string first = archive_of(d, files);
  std::filesystem::last_write_time(d / "a.html", std::filesystem::file_time_type::clock::now() - std::chrono::hours(50));
  std::filesystem::permissions(d / "b/c.css", std::filesystem::perms(0600));
  EXPECT_EQ(archive_of(d, files), first);
}

TEST(SiteArchive, StreamedAndSeparatelyCompressedEntriesAreIdentical) {
  const std::string text = "hello hello hello";
  ByteBuffer streamed;
  ZipWriter stream_writer(streamed);
  Deflater deflater;
  stream_writer.begin_entry("a.html");
  deflater.update(text, stream_writer.buffer());
  stream_writer.end_entry(deflater.finish(stream_writer.buffer()));
  stream_writer.finish();

  ByteBuffer separate;
  ZipWriter writer(separate);
  ByteBuffer data;
  deflater.update(text, data);
  DeflatedSums sums = deflater.finish(data);
  writer.add_entry("a.html", sums, data.view());
  writer.finish();
  EXPECT_EQ(separate.view(), streamed.view());
}

TEST(SiteArchive, FileThatCannotBeOpenedFailsWithItsName) {
  TempDir d;
  d.write("a.html", "x");
  std::filesystem::create_directory(d / "dir");
  std::vector<std::pair<Files, const char*>> cases = {
      {{"a.html", "gone.html"}, "reading gone.html: No such file or directory"},
      {{"dir"}, "reading dir: Is a directory"},
      // Listed with U+FFFD in place of an invalid byte, under which name no file exists.
      {{"caf\uFFFD.html"}, "reading caf\uFFFD.html: No such file or directory"},
  };
#ifndef _WIN32
  // Windows has no permission bits (and wine does not enforce the access
  // control lists that stand in for them), no named pipes among files, and
  // no names that are not Unicode.
  std::filesystem::permissions(d.path(), std::filesystem::perms(0755));
  d.write("secret.html", "x");
  ::chmod((d / "secret.html").c_str(), 0);
  d.write("caf\xe9.html", "x");
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0644), 0);
  cases.push_back({{"secret.html"}, "reading secret.html: Permission denied"});
  cases.push_back({{"pipe"}, "reading pipe: not a regular file"});
  testing::Unprivileged guard;
#endif
  for (const auto& [files, message] : cases) {
    try {
      build_site_archive(d.path(), files);
      ADD_FAILURE() << "no error for " << message;
    } catch (const Error& e) {
      EXPECT_EQ(e.chain(), message);
    }
  }
}

// Every shape of file the packer treats apart: empty, small, more files
// than the workers may hold at once, and files around the size of the
// whole-file buffer, where a file moves from one compressor to the other.
TEST(SiteArchive, SameBytesWithAnyNumberOfWorkers) {
  TempDir d;
  std::string text;
  for (std::uint64_t i = 0; text.size() < (4 << 20) + 1000; ++i) text += "<p>line " + std::to_string(i * 7919 % 100003) + "</p>\n";
  Files files;
  std::vector<std::size_t> sizes;
  auto add = [&](const std::string& name, std::size_t size) {
    d.write(name, text.substr(0, size));
    files.push_back(name);
    sizes.push_back(size);
  };
  add("a/empty", 0);
  for (int i = 0; i < 100; ++i) add("b/page" + std::to_string(i) + ".html", 1 + i * 997);
  add("c/four-mib", 4 << 20);
  add("c/four-mib-and-one", (4 << 20) + 1);
  add("e/last", 10);

  std::string one = std::string(build_site_archive(d.path(), files, {}, 1).view());
  for (unsigned workers : {2u, 8u})
    EXPECT_TRUE(build_site_archive(d.path(), files, {}, workers).view() == one) << workers << " workers";
  auto z = inspect_zip(one);
  ASSERT_EQ(z.entries.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(z.entries[i].name, files[i]);
    EXPECT_EQ(z.entries[i].size, sizes[i]);
    EXPECT_TRUE(testing::inflate_raw(z.entries[i].data) == text.substr(0, sizes[i])) << files[i];
  }
}

TEST(SiteArchive, FirstFailureInListOrderIsReportedWithAnyNumberOfWorkers) {
  TempDir d;
  Files good;
  for (int i = 0; i < 40; ++i) {
    good.push_back("p" + std::to_string(i) + ".html");
    d.write(good.back(), std::string(1000 + i, 'x'));
  }
  auto list = [&](std::initializer_list<std::pair<std::size_t, std::string>> inserts) {
    Files files = good;
    for (auto it = std::rbegin(inserts); it != std::rend(inserts); ++it) files.insert(files.begin() + it->first, it->second);
    return files;
  };
  const std::string long_name(70000, 'n');
  const std::pair<Files, std::string> cases[] = {
      {list({{25, "gone-1.html"}, {35, "gone-2.html"}}), "reading gone-1.html: No such file or directory"},
      {list({{0, "gone-1.html"}}), "reading gone-1.html: No such file or directory"},
      {list({{39, "gone-1.html"}}), "reading gone-1.html: No such file or directory"},
      // The writer refuses the name before the file would be opened.
      {list({{10, long_name}, {20, "gone-2.html"}}),
       "the name " + long_name.substr(0, 64) + "… is too long for a zip entry (70000 bytes, at most 65535)"},
  };
  for (const auto& [files, message] : cases) {
    for (unsigned workers : {1u, 2u, 8u}) {
      try {
        build_site_archive(d.path(), files, {}, workers);
        ADD_FAILURE() << "no error for " << message;
      } catch (const Error& e) {
        EXPECT_EQ(e.chain(), message) << workers << " workers";
      }
    }
  }
}

TEST(SiteArchive, ProgressCountsWrittenEntriesInOrderOnTheCallingThread) {
  TempDir d;
  Files files;
  for (int i = 0; i < 30; ++i) {
    files.push_back("f" + std::to_string(i));
    d.write(files.back(), std::string(static_cast<std::size_t>(i) * 5000, 'y'));
  }
  for (unsigned workers : {1u, 2u}) {
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    bool elsewhere = false;
    const auto caller = std::this_thread::get_id();
    build_site_archive(
        d.path(), files,
        [&](std::size_t done, std::size_t total) {
          seen.emplace_back(done, total);
          elsewhere |= std::this_thread::get_id() != caller;
        },
        workers);
    ASSERT_EQ(seen.size(), files.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::pair(i + 1, files.size()));
    EXPECT_FALSE(elsewhere);
  }
  bool called = false;
  build_site_archive(d.path(), {}, [&](std::size_t, std::size_t) { called = true; });
  EXPECT_FALSE(called);
}

// Files are read by the names the walk gave, however long the path, and as
// they are: on Windows "page." is not "page", nor "con" the console, though
// the older functions would take them so. (wine has no length limit; there
// the long path shows that the long form works.)
TEST(SiteArchive, FilesAreReadByTheirOwnNamesAtAnyLength) {
  TempDir d;
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += "a-folder-name-of-thirty-chars-" + std::to_string(i) + "/";
  Files files{deep + "page.html", "con", "nul.txt", "page", "page.", "page ", "é/ü.html"};
  for (const auto& name : files) d.write(name, "contents of " + name);
  auto z = inspect_zip(archive_of(d, files));
  ASSERT_EQ(z.entries.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(z.entries[i].name, files[i]);
    EXPECT_EQ(testing::inflate_raw(z.entries[i].data), "contents of " + files[i]);
  }
}

#ifndef _WIN32
// Third-party readers: Info-ZIP, libarchive and Python all accept what we
// write, small archives and ones with more entries than the classic end
// record can count. They are programs of the build machine, out of reach of
// a test running under wine; the archive is the same bytes there.
class ArchiveReaders : public ::testing::Test {
 protected:
  void check(const std::string& archive, std::size_t entries) {
    auto path = dir_ / "out.zip";
    testing::write_file(path, archive);
    auto unzip = testing::run({.args = {"-tqq", path.string()}, .program = "/usr/bin/unzip"});
    EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
    auto bsdtar = testing::run(
        {.args = {"-tf", path.string()}, .env = {{"LC_ALL", "C.UTF-8"}}, .program = "/usr/bin/bsdtar"});
    EXPECT_EQ(bsdtar.status, 0) << bsdtar.err;
    EXPECT_EQ(std::count(bsdtar.out.begin(), bsdtar.out.end(), '\n'), static_cast<long>(entries));
    auto python = testing::run({.args = {"-c",
                                         "import sys, zipfile\n"
                                         "z = zipfile.ZipFile(sys.argv[1])\n"
                                         "names = z.namelist()\n"
                                         "# reading checks each CRC; a sample keeps big archives quick\n"
                                         "for n in names[:50] + names[-50:]: z.read(n)\n"
                                         "print(len(names))\n",
                                         path.string()},
                                .program = "/usr/bin/python3"});
    EXPECT_EQ(python.status, 0) << python.err;
    EXPECT_EQ(python.out, std::to_string(entries) + "\n");
  }
  TempDir dir_;
};

TEST_F(ArchiveReaders, AcceptASmallArchive) {
  TempDir d;
  d.write("index.html", "<h1>hi</h1>");
  d.write("empty", "");
  d.write("ünïcode/名前.txt", std::string(200000, 'x'));
  check(archive_of(d, {"empty", "index.html", "ünïcode/名前.txt"}), 3);
}

TEST_F(ArchiveReaders, AcceptMoreThan65535Entries) {
  ByteBuffer empty;
  DeflatedSums sums = WholeDeflater().compress("", empty);
  ByteBuffer archive;
  ZipWriter writer(archive);
  const std::size_t count = 65537;
  for (std::size_t i = 0; i < count; ++i) writer.add_entry("f/" + std::to_string(i), sums, empty.view());
  writer.finish();
  auto z = inspect_zip(archive.view());
  EXPECT_TRUE(z.zip64_end);
  EXPECT_EQ(z.end_count, 0xFFFF);
  EXPECT_EQ(z.end_directory_size, 0xFFFFFFFFu);
  EXPECT_EQ(z.entries.size(), count);
  check(std::string(archive.view()), count);
}
#endif

}  // namespace
}  // namespace drovan::packer
