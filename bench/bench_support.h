#pragma once
// Shared pieces of the benchmarks: timing, deterministic site-like text and
// the work directory.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// A small, fast, seedable generator, so that every run builds the same data.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// Text shaped like a site's HTML, CSS and scripts: tags, attributes and
// words from a fixed vocabulary, so that it compresses about as well as
// real pages do.
std::string site_text(Random& rng, std::size_t bytes);

// The directory the benchmarks build their data in: $DROVAN_BENCH_DIR, or
// a folder under the system's temporary directory.
std::filesystem::path work_dir();

void write_file(const std::filesystem::path& path, std::string_view data);

// Runs `f` `runs` times and returns the median wall-clock time in seconds.
double median_seconds(int runs, const std::function<void()>& f);

double median(std::vector<double> values);

// Bytes per second as "12.3 MB/s" (10^6 bytes).
std::string rate(double bytes, double seconds);

// ---- generated data, made once in work_dir() and reused by later runs ----

// A site of 100,000 files (100 sections x 10 folders x 100 files) with
// 50,000 files under node_modules and .git beside them. Returns the site.
std::filesystem::path select_tree();
constexpr int kSelectTreeSiteFiles = 100000;
constexpr int kSelectTreeExcludedFiles = 50000;

// Patterns of the kinds ignore files hold (plain names, "*.ext", anchored
// paths, classes, alternatives and "**"), none of which matches a file of
// select_tree(), so that every file is tested against all of them.
std::string ignore_file_with_500_patterns();

// A site of one 1 GiB text file, "big.txt". Returns the site.
std::filesystem::path one_gib_site();

}  // namespace bench
