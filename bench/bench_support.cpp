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

}  // namespace bench
