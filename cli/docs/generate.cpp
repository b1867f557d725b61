// Writes the shell completions and the manual page of drovan into the folder
// named on the command line; the build runs it after every change to the
// command table.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "docs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTPUT-FOLDER\n";
    return 2;
  }
  const std::string dir = argv[1];
  const drovan::GrammarCommand grammar = drovan::describe_grammar();
  const std::pair<const char*, std::string> files[] = {
      {"drovan.bash", drovan::docs::bash_completion(grammar)},
      {"_drovan", drovan::docs::zsh_completion(grammar)},
      {"drovan.fish", drovan::docs::fish_completion(grammar)},
      {"drovan.1", drovan::docs::manual_page(grammar)},
  };
  for (const auto& [name, text] : files) {
    // Written whole under a temporary name, then renamed: a failed build
    // step never leaves half a file that looks up to date.
    const std::string path = dir + "/" + name, temp = path + ".tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out || std::rename(temp.c_str(), path.c_str()) != 0) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
