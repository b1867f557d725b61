// The manual page drovan(1), in man(7) roff: the program's options, then one
// subsection per command with its synopsis, help text and own options, all
// read from the grammar; the sections around them are fixed text.
#include <set>

#include "common/version.h"
#include "docs.h"

namespace drovan::docs {
namespace {

// Text for roff: backslashes and hyphen-minus escaped, the marks the help
// texts use named as glyphs, and a line never starting with a control
// character.
std::string roff(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else if (text.compare(i, 2, "\u00B7") == 0) out += "\\(pc", i += 1;
    else if (text.compare(i, 3, "\u2014") == 0) out += "\\(em", i += 2;
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string option_label(const GrammarOption& o) {
  std::string label;
  for (const auto& n : o.names) label += (label.empty() ? "" : ", ") + ("\\fB" + roff(n) + "\\fR");
  if (!o.value_name.empty()) label += " \\fI" + roff(o.value_name) + "\\fR";
  return label;
}

std::string synopsis(const CommandPath& p) {
  std::string s = "drovan";
  for (const auto& w : p.words) s += " " + w;
  s += " [OPTIONS]";
  for (const GrammarOption& o : p.command->options) {
    if (!o.positional) continue;
    const std::string& n = o.names.front();
    if (value_kind(n) == ValueKind::Command) s += " [" + n + "...]";
    else s += o.required ? " " + n : " [" + n + "]";
  }
  if (!p.command->commands.empty()) {
    std::string words;
    for (const GrammarCommand& c : p.command->commands) words += (words.empty() ? "" : "|") + c.name;
    s += " [" + words + "]";
  }
  return s;
}

constexpr const char* kDescription = R"TEXT(.SH DESCRIPTION
.B drovan
deploys static websites to Drovan and manages them: it logs in, uploads a
directory as a project's new live version, lists projects and their
versions, rolls back, tears down, downloads, connects custom domains, shows
a project's backend keys, installs a guide for AI coding assistants and
updates itself.
.PP
Every command prints text for a person or, with
.BR \-\-json ,
exactly one JSON document on standard output for a program; progress
lines, questions and failures go to standard error.
)TEXT";

constexpr const char* kTail = R"TEXT(.SH EXIT STATUS
.TP
.B 0
The command succeeded.
.TP
.B 1
The command failed; the failure is reported on standard error.
.TP
.B 2
The command line was not valid.
.SH ENVIRONMENT
.TP
.B DROVAN_TOKEN
A session token used instead of the saved login.
.TP
.B DROVAN_API_URL
The server to talk to, when no option names one.
.TP
.B DROVAN_PASSWORD
The password for login and signup, instead of a prompt.
.TP
.B DROVAN_CONFIG_PATH
The settings file to use instead of the one in the home directory.
.TP
.B DROVAN_NO_SKILL
When set to anything but the empty text or 0, the guide for AI coding
assistants is not installed or refreshed on first run.
.TP
.B DROVAN_UPDATE_URL
The release feed to check for updates.
.TP
.B NO_COLOR
When present, output carries no colour.
.SH FILES
.TP
.I ~/.drovan/config.json
The settings: the saved login, the server address and the installed guide
version.
)TEXT";

}  // namespace

std::string manual_page(const GrammarCommand& root) {
  std::vector<CommandPath> paths = command_paths(root);
  std::set<std::vector<std::string>> everywhere;  // options every command repeats from the top level
  for (const GrammarOption& o : root.options) everywhere.insert(o.names);

  std::string s;
  s += ".\\\" Generated from the program's command table when it is built: edit the\n";
  s += ".\\\" table, not this file.\n";
  s += ".TH DROVAN 1 \"\" \"drovan " + std::string(kVersion) + "\" \"User Commands\"\n";
  s += ".SH NAME\ndrovan \\- " + roff(root.help) + "\n";
  s += ".SH SYNOPSIS\n.B drovan\n.RI [ OPTIONS ]\n.I COMMAND\n.RI [ ARGUMENTS ]\n";
  s += kDescription;
  s += ".SH OPTIONS\n.B \\-\\-api\\-url\nand\n.B \\-\\-json\n";
  s += "may stand before or after the command; every command takes\n.BR \\-h \" and \" \\-\\-help .\n";
  for (const GrammarOption& o : root.options) s += ".TP\n" + option_label(o) + "\n" + roff(o.help) + "\n";
  s += ".SH COMMANDS\n";
  for (const CommandPath& p : paths) {
    if (p.words.empty()) continue;
    const GrammarCommand& c = *p.command;
    s += ".SS \"" + roff(synopsis(p)) + "\"\n";
    s += roff(c.help) + "\n";
    for (const auto& second : c.second_names) s += ".PP\nAlso answers to \\fB" + roff(second) + "\\fR.\n";
    for (const GrammarOption& o : c.options) {
      if (o.positional || everywhere.contains(o.names)) continue;
      s += ".TP\n" + option_label(o) + "\n" + (o.help.empty() ? std::string() : roff(o.help) + "\n");
    }
  }
  s += kTail;
  s += ".SH NOTES\n.nf\n";
  std::string footer = root.footer;
  for (std::size_t start = 0; start <= footer.size();) {
    std::size_t end = footer.find('\n', start);
    if (end == std::string::npos) end = footer.size();
    std::string line = footer.substr(start, end - start);
    s += line.empty() ? "\n" : roff(line) + "\n";
    start = end + 1;
  }
  s += ".fi\n.SH SEE ALSO\n.BR drovan-server (1)\n";
  return s;
}

}  // namespace drovan::docs
