// File selection: 100,000 site files plus 50,000 under node_modules and
// .git. Shows that the excluded trees are not walked, what 500 ignore
// patterns cost compared with none, and the matcher alone.
#include <cstdio>

#include "base/tree_walk.h"
#include "bench_support.h"
#include "packer/ignore_file.h"
#include "packer/site_files.h"

namespace fs = std::filesystem;
using drovan::packer::GlobSet;

namespace {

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
  fs::path site = bench::select_tree();
  fs::path ignore = site / ".drovanignore";
  fs::remove(ignore);

  std::size_t visited = 0;
  drovan::fs::walk_tree(site, [&](const drovan::fs::WalkEntry& e) {
    ++visited;
    return drovan::packer::is_default_excluded(e.name) ? drovan::fs::Descend::No : drovan::fs::Descend::Yes;
  });
  std::printf("selection: tree of %d site files + %d under node_modules and .git\n", bench::kSelectTreeSiteFiles, bench::kSelectTreeExcludedFiles);
  std::printf("  entries visited by the walk: %zu (site files, their 1,100 folders, and the 2 excluded folders)\n",
              visited);

  // Interleaved runs, so that a busy moment on the machine hits all alike.
  std::string patterns = bench::ignore_file_with_500_patterns();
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
