// File selection: 100,000 site files plus 50,000 under node_modules and
// .git. Shows that the excluded trees are not walked, what 500 ignore
// patterns cost compared with none, and the matcher alone.
#include <cstdio>
#include <fstream>

#include "base/tree_walk.h"
#include "bench_support.h"
#include "packer/ignore_file.h"
#include "packer/site_files.h"

namespace fs = std::filesystem;
using drovan::packer::GlobSet;

namespace {

constexpr int kSiteFiles = 100000;
constexpr int kExcludedFiles = 50000;
const char* kExtensions[] = {"html", "css", "js", "png", "json", "svg", "map", "txt", "woff2", "webp"};

void touch(const fs::path& p) { std::ofstream(p).put('x'); }

// 100 sections x 10 folders x 100 files, and the excluded trees beside them.
fs::path build_tree() {
  fs::path root = bench::work_dir() / "select-tree";
  if (fs::exists(root / "complete")) return root / "site";
  fs::remove_all(root);
  fs::path site = root / "site";
  int n = 0;
  for (int s = 0; s < 100; ++s)
    for (int f = 0; f < 10; ++f) {
      fs::path dir = site / ("section-" + std::to_string(s)) / ("part-" + std::to_string(f));
      fs::create_directories(dir);
      for (int k = 0; k < 100; ++k, ++n) touch(dir / ("page-" + std::to_string(k) + "." + kExtensions[n % 10]));
    }
  for (int i = 0; i < kExcludedFiles; ++i) {
    fs::path dir = site / (i < 40000 ? "node_modules" : ".git") / ("pkg-" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(dir);
    touch(dir / ("index-" + std::to_string(i) + ".js"));
  }
  touch(root / "complete");
  return site;
}

// Patterns of the kinds ignore files hold: plain names, "*.ext", anchored
// paths, and a share with classes, alternatives and "**". None of them
// matches a file of the tree, so every file is tested against all of them.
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

// A long list of the two shapes matched by look-ups only.
std::string ignore_file_with_names_and_suffixes(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i % 2 ? "*.gen" : "generated-") + std::to_string(i) + "\n";
  return out;
}

void report_matcher(const char* label, const std::string& patterns, const std::vector<std::string>& paths) {
  std::printf("  matcher for %s:\n", label);
  {
    double build = bench::median_seconds(7, [&] { drovan::packer::ignore_matcher_from_text(patterns); });
    GlobSet m = drovan::packer::ignore_matcher_from_text(patterns);
    std::size_t hits = 0;
    double t = bench::median_seconds(7, [&] {
      hits = 0;
      for (const auto& p : paths) hits += m.matches(p);
    });
    std::printf("    %s: built in %6.1f ms, %zu paths matched in %5.1f ms (%.0f ns per path, %zu hits)\n",
                "with look-ups", build * 1e3, paths.size(), t * 1e3,
                t * 1e9 / paths.size(), hits);
  }
}

}  // namespace

int main() {
  fs::path site = build_tree();
  fs::path ignore = site / ".drovanignore";
  fs::remove(ignore);

  std::size_t visited = 0;
  drovan::fs::walk_tree(site, [&](const drovan::fs::WalkEntry& e) {
    ++visited;
    return drovan::packer::is_default_excluded(e.name) ? drovan::fs::Descend::No : drovan::fs::Descend::Yes;
  });
  std::printf("selection: tree of %d site files + %d under node_modules and .git\n", kSiteFiles, kExcludedFiles);
  std::printf("  entries visited by the walk: %zu (site files, their 1,100 folders, and the 2 excluded folders)\n",
              visited);

  // Interleaved runs, so that a busy moment on the machine hits all alike.
  std::string patterns = ignore_file_with_500_patterns();
  std::vector<double> none, with;
  std::size_t selected_none = 0, selected_with = 0;
  auto select = [&](std::size_t& selected) {
    return bench::median_seconds(1, [&] { selected = drovan::packer::collect_site_files(site).size(); });
  };
  for (int run = 0; run < 9; ++run) {
    fs::remove(ignore);
    none.push_back(select(selected_none));
    bench::write_file(ignore, patterns);
    with.push_back(select(selected_with));
  }
  fs::remove(ignore);
  double t_none = bench::median(none), t_with = bench::median(with);
  std::printf("  no ignore file:            %7.1f ms  (%zu files selected)\n", t_none * 1e3, selected_none);
  std::printf("  500 patterns:              %7.1f ms  (%zu files selected)  ratio %.2f (target <= 1.2)\n",
              t_with * 1e3, selected_with, t_with / t_none);

  // The matcher alone, over the selected paths: building it and matching.
  auto paths = drovan::packer::collect_site_files(site);
  report_matcher("the 500 patterns above", patterns, paths);
  report_matcher("2,000 plain names and *.ext", ignore_file_with_names_and_suffixes(2000), paths);
  return 0;
}
