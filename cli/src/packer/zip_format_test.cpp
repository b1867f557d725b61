// The records whose large-archive forms cannot be reached in a unit test
// (offsets past 4 GiB), checked directly.
#include <gtest/gtest.h>

#include "common/error.h"
#include "packer/zip_format.h"

namespace drovan::packer::zip {
namespace {

std::uint64_t le(const std::string& s, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(ZipFormat, FarLocalHeaderOffsetMovesIntoTheExtraField) {
  EntryRecord e{"a", 1, 2, 3, 0x100000000};
  std::string h = central_header(e);
  EXPECT_EQ(le(h, 30, 2), 28u);           // extra field length
  EXPECT_EQ(le(h, 42, 4), 0xFFFFFFFFu);   // offset field
  EXPECT_EQ(le(h, 47 + 2, 2), 24u);       // ZIP64 data size
  EXPECT_EQ(le(h, 47 + 4 + 16, 8), 0x100000000u);

  e.offset = 0xFFFFFFFE;
  h = central_header(e);
  EXPECT_EQ(le(h, 30, 2), 20u);
  EXPECT_EQ(le(h, 42, 4), 0xFFFFFFFEu);
}

// 0xFFFFFFFF itself is the marker that sends a reader to the extra field,
// so an offset of exactly that value must move there too.
TEST(ZipFormat, LocalHeaderOffsetsFromTheThirtyTwoBitLimitOnMove) {
  struct Case {
    std::uint64_t offset;
    bool moved;
  };
  for (const Case& c : {Case{0, false}, Case{0xFFFFFFFE, false}, Case{0xFFFFFFFF, true}, Case{0x100000000, true},
                        Case{0xFFFFFFFFFFFFFFFF, true}}) {
    std::string h = central_header(EntryRecord{"a", 1, 2, 3, c.offset});
    EXPECT_EQ(le(h, 30, 2), c.moved ? 28u : 20u) << c.offset;
    EXPECT_EQ(le(h, 42, 4), std::min<std::uint64_t>(c.offset, 0xFFFFFFFF)) << c.offset;
    EXPECT_EQ(le(h, 47 + 2, 2), c.moved ? 24u : 16u) << c.offset;
    if (c.moved) {
      EXPECT_EQ(le(h, 47 + 4 + 16, 8), c.offset);
    }
    EXPECT_EQ(h.size(), 46u + 1 + (c.moved ? 28 : 20)) << c.offset;
  }
}

TEST(ZipFormat, Zip64EndRecordsOnlyWhenAValueDoesNotFit) {
  struct Case {
    std::uint64_t entries, offset, size;
    bool zip64;
  };
  const Case cases[] = {
      {65535, 100, 100, false},
      {65536, 100, 100, true},
      {1, 0xFFFFFFFF, 100, false},
      {1, 0x100000000, 100, true},
      {1, 100, 0x100000000, true},
      {1, 100, 0xFFFFFFFF, false},
      {0, 0, 0, false},
      {65535, 0xFFFFFFFF, 0xFFFFFFFF, false},
      {65536, 0x100000000, 0x100000000, true},
  };
  for (const Case& c : cases) {
    std::string r = end_records(c.entries, c.offset, c.size);
    ASSERT_EQ(r.size(), c.zip64 ? 22u + 56 + 20 : 22u) << c.entries << " " << c.offset << " " << c.size;
    std::size_t end = r.size() - 22;
    EXPECT_EQ(le(r, end + 8, 2), std::min<std::uint64_t>(c.entries, 0xFFFF));
    EXPECT_EQ(le(r, end + 12, 4), c.zip64 ? 0xFFFFFFFFu : c.size);
    EXPECT_EQ(le(r, end + 16, 4), std::min<std::uint64_t>(c.offset, 0xFFFFFFFF));
    if (c.zip64) {
      EXPECT_EQ(le(r, 0, 4), 0x06064b50u);
      EXPECT_EQ(le(r, 24, 8), c.entries);
      EXPECT_EQ(le(r, 40, 8), c.size);
      EXPECT_EQ(le(r, 48, 8), c.offset);
      EXPECT_EQ(le(r, 56, 4), 0x07064b50u);
      EXPECT_EQ(le(r, 64, 8), c.offset + c.size);  // where the ZIP64 record starts
      EXPECT_EQ(le(r, 72, 4), 1u);
    }
  }
}

TEST(ZipFormat, NameLongerThanTheLengthFieldIsRefused) {
  EXPECT_NO_THROW(local_header(EntryRecord{std::string(65535, 'a')}));
  EXPECT_THROW(local_header(EntryRecord{std::string(65536, 'a')}), Error);
}

}  // namespace
}  // namespace drovan::packer::zip
