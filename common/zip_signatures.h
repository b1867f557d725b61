#pragma once
// The signatures that open each ZIP record (PKWARE's APPNOTE, little-endian
// on disk). The client writes these records and the service reads them back.
#include <cstdint>

namespace drovan::zip_signature {

inline constexpr std::uint32_t kLocal = 0x04034b50;
inline constexpr std::uint32_t kCentral = 0x02014b50;
inline constexpr std::uint32_t kEnd = 0x06054b50;
inline constexpr std::uint32_t kZip64End = 0x06064b50;
inline constexpr std::uint32_t kZip64Locator = 0x07064b50;

}  // namespace drovan::zip_signature
