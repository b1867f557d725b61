#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace bench {

std::uint64_t Random::next() {
  // splitmix64
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

namespace {

const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    const char* syllables[] = {"ka", "ro", "mi", "tes", "lan", "dor", "vi", "ne", "sul", "pra",
                               "gen", "to", "ul", "bar", "ci", "fen", "mo", "ra", "qui", "ste"};
    Random rng(7);
    std::vector<std::string> out;
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      int n = 1 + static_cast<int>(rng.below(4));
      for (int k = 0; k < n; ++k) w += syllables[rng.below(20)];
      out.push_back(w);
    }
    return out;
  }();
  return words;
}

}  // namespace

std::string site_text(Random& rng, std::size_t bytes) {
  static const char* tags[] = {"p", "div", "span", "a", "li", "h2", "section", "td"};
  static const char* classes[] = {"card", "nav-item", "content", "btn btn-primary", "row", "col-md-6", "footer"};
  const auto& words = vocabulary();
  std::string out;
  out.reserve(bytes + 256);
  while (out.size() < bytes) {
    switch (rng.below(3)) {
      case 0: {
        const char* tag = tags[rng.below(8)];
        out += "<";
        out += tag;
        out += " class=\"";
        out += classes[rng.below(7)];
        out += "\">";
        for (std::size_t k = 0, n = 4 + rng.below(14); k < n; ++k) {
          out += words[rng.below(words.size())];
          out += ' ';
        }
        out += "</";
        out += tag;
        out += ">\n";
        break;
      }
      case 1:
        out += "." + words[rng.below(words.size())] + " { margin: " + std::to_string(rng.below(40)) +
               "px; color: #" + std::to_string(100000 + rng.below(899999)) + "; }\n";
        break;
      default:
        out += "function " + words[rng.below(words.size())] + "(" + words[rng.below(words.size())] +
               ") { return " + std::to_string(rng.below(1000000)) + " + " + words[rng.below(words.size())] +
               ".length; }\n";
    }
  }
  out.resize(bytes);
  return out;
}

std::filesystem::path work_dir() {
  if (const char* d = std::getenv("DROVAN_BENCH_DIR")) return d;
  return std::filesystem::temp_directory_path() / "drovan-bench";
}

void write_file(const std::filesystem::path& path, std::string_view data) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double median_seconds(int runs, const std::function<void()>& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return median(std::move(times));
}

std::string rate(double bytes, double seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f MB/s", bytes / seconds / 1e6);
  return buf;
}

namespace {

void touch(const std::filesystem::path& p) { std::ofstream(p).put('x'); }

}  // namespace

std::filesystem::path select_tree() {
  namespace fs = std::filesystem;
  fs::path root = work_dir() / "select-tree";
  if (fs::exists(root / "complete")) return root / "site";
  fs::remove_all(root);
  static const char* extensions[] = {"html", "css", "js", "png", "json", "svg", "map", "txt", "woff2", "webp"};
  fs::path site = root / "site";
  int n = 0;
  for (int s = 0; s < 100; ++s)
    for (int f = 0; f < 10; ++f) {
      fs::path dir = site / ("section-" + std::to_string(s)) / ("part-" + std::to_string(f));
      fs::create_directories(dir);
      for (int k = 0; k < 100; ++k, ++n) touch(dir / ("page-" + std::to_string(k) + "." + extensions[n % 10]));
    }
  for (int i = 0; i < kSelectTreeExcludedFiles; ++i) {
    fs::path dir = site / (i < 40000 ? "node_modules" : ".git") / ("pkg-" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(dir);
    touch(dir / ("index-" + std::to_string(i) + ".js"));
  }
  touch(root / "complete");
  return site;
}

std::string ignore_file_with_500_patterns() {
  std::string out = "# generated\n";
  for (int i = 0; i < 500; ++i) {
    switch (i % 5) {
      case 0: out += "drafts-" + std::to_string(i) + "\n"; break;
      case 1: out += "*.bak" + std::to_string(i) + "\n"; break;
      case 2: out += "section-" + std::to_string(i) + "/old/\n"; break;
      case 3: out += "/tmp-" + std::to_string(i) + "\n"; break;
      default:
        out += (i % 10 == 4 ? "build-[0-9]" + std::to_string(i) + "*.log\n"
                            : "{cache,temp}-" + std::to_string(i) + "/**/*.tmp\n");
    }
  }
  return out;
}

std::filesystem::path one_gib_site() {
  namespace fs = std::filesystem;
  fs::path root = work_dir() / "memory-site-16k";
  if (fs::exists(root / "complete")) return root / "site";
  fs::remove_all(root);
  fs::create_directories(root / "site");
  Random rng(9);
  std::string block = site_text(rng, 16 << 10);
  std::ofstream out(root / "site" / "big.txt", std::ios::binary);
  constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
  for (std::uint64_t written = 0; written < kSize;) {
    // Mostly the same block again, within Deflate's 32 KiB window, with a
    // changed line, so that the stream compresses well but not trivially.
    std::string piece = block;
    std::string line = site_text(rng, 200);
    piece.replace(rng.below(piece.size() - line.size()), line.size(), line);
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), kSize - written));
    out.write(piece.data(), static_cast<std::streamsize>(n));
    written += n;
  }
  out.close();
  touch(root / "complete");
  return root / "site";
}

}  // namespace bench
