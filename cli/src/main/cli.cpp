#include "main/cli.h"

#include <charconv>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "base/addresses.h"

namespace drovan {
namespace {

// Help pages list commands by their first name only (second names such as
// `ls` stay hidden), and show every PROJECT as required: the one of
// `domains` is checked after parsing so that its subcommand words win.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_name(), sub->get_description(), column_width_);
    return out.str();
  }
  std::string make_option_usage(const CLI::Option* opt) const override {
    if (opt->get_name() == "PROJECT") return opt->get_name();
    return CLI::Formatter::make_option_usage(opt);
  }
};

std::string footer_text() {
  std::string f;
  f += "The /drovan AI skill is installed on first run (and refreshed after upgrades)\n";
  f += "for Claude Code (~/.claude/skills), Codex and Gemini CLI (~/.agents/skills) and,\n";
  f += "when present, Copilot (~/.copilot/skills). DROVAN_NO_SKILL=1 turns that off.\n";
  f += "Update the CLI with `drovan update`.\n";
  f += "\n";
  f += "Non-interactive use (CI, scripts, AI agents):\n";
  f += "  DROVAN_TOKEN     use this token instead of the saved login (see `drovan token`)\n";
  f += "  DROVAN_PASSWORD  password for login/signup without a prompt\n";
  f += "  DROVAN_API_URL   server URL\n";
  f += "  --json           machine-readable output; errors go to stderr as {\"error\": ...}\n";
  f += "Docs: " + std::string(kDocsUrl) + " · AI guide: " + std::string(kSkillDocUrl);
  return f;
}

// A whole decimal number within the signed 64-bit range, nothing else
// (no sign "+", no spaces, no octal or hexadecimal forms).
std::int64_t parse_version_number(const std::string& option, const std::string& value) {
  std::int64_t n = 0;
  auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || ptr != value.data() + value.size())
    throw CLI::ValidationError(option, "invalid value '" + value + "' (expected a whole number in the signed 64-bit range)");
  return n;
}

// Everything the parser fills in, kept together so the command record can be
// built once parsing has succeeded.
struct Grammar {
  CLI::App app{"Deploy static sites instantly", "drovan"};
  std::vector<CLI::Option*> json_flags, api_url_options;
  std::string api_url;
  std::unique_ptr<std::ostream*> help_out = std::make_unique<std::ostream*>(nullptr);

  CLI::App *login, *signup, *logout, *whoami, *token, *deploy, *list, *history, *rollback, *teardown,
      *download, *domains, *keys, *install, *update;
  CLI::App *dom_add, *dom_verify, *dom_remove;

  std::string login_email, login_password, signup_email, signup_password;
  CLI::Option *login_email_opt, *login_password_opt, *signup_email_opt, *signup_password_opt;
  std::string deploy_dir, deploy_project;
  CLI::Option *deploy_dir_opt, *deploy_project_opt, *deploy_dry_run;
  std::string history_project, rollback_project, teardown_project, download_project, domains_project,
      keys_project, download_out, domain_name;
  std::optional<std::int64_t> rollback_version, download_version;
  CLI::Option *teardown_yes, *download_source, *download_out_opt, *keys_rotate, *update_check,
      *update_force;

  Grammar() {
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_help_flag("-h,--help", "Print help");
    app.set_version_flag("-V,--version", "drovan " + std::string(kVersion), "Print version");
    app.require_subcommand(0, 1);
    // Options start with "-" on every system: on Windows, CLI11 would
    // otherwise read "/x" (a rooted path) as an option.
    app.allow_windows_style_options(false);
    add_globals(app);

    login = command("login", "Log in to your Drovan account (saves the server URL with the token)");
    login_email_opt = value(login, "-e,--email", login_email, "", "EMAIL");
    login_password_opt = value(login, "-p,--password", login_password,
                               "Prefer typing it at the prompt, or DROVAN_PASSWORD; flags end up in shell history",
                               "PASSWORD");
    signup = command("signup", "Create a new account (and log in)");
    signup_email_opt = value(signup, "-e,--email", signup_email, "", "EMAIL");
    signup_password_opt = value(signup, "-p,--password", signup_password, "", "PASSWORD");
    logout = command("logout", "Log out");
    whoami = command("whoami", "Show the current user and server");
    token = command("token", "Print the saved token, for DROVAN_TOKEN in CI");

    deploy = command("deploy", "Deploy a directory (defaults to the current directory)");
    deploy_dir_opt = deploy->add_option("DIR", deploy_dir)->type_name("");
    deploy_project_opt = value(deploy, "-p,--project", deploy_project, "Project name (defaults to the directory name)",
                               "PROJECT");
    deploy_dry_run = flag(deploy, "--dry-run", "List the files that would be uploaded, without uploading");

    list = command("list", "List your projects");
    list->alias("ls");
    history = command("history", "Show deployment history for a project");
    project(history, history_project);
    rollback = command("rollback", "Roll back to the previous deployment, or to a given version");
    project(rollback, rollback_project);
    version_option(rollback, rollback_version, "Version to roll back to");
    teardown = command("teardown", "Remove a project and all its deployments");
    project(teardown, teardown_project);
    teardown_yes = flag(teardown, "-y,--yes", "Skip the confirmation prompt (required when not on a terminal)");
    download = command("download", "Download web assets or source code of a deployment as a zip");
    project(download, download_project);
    download_source = flag(download, "-s,--source", "Download source code instead of web assets");
    download_out_opt = value(download, "-o,--out", download_out, "Output directory (defaults to the current directory)",
                             "OUT");
    version_option(download, download_version, "A specific version instead of the active one");

    domains = command("domains", "Custom domains of a project: list them, or add / verify / remove one");
    // Not required for the parser, so that `domains add x` reads `add` as
    // the subcommand; checked after parsing.
    domains->add_option("PROJECT", domains_project)->type_name("");
    domains->require_subcommand(0, 1);
    dom_add = subcommand(domains, "add", "Connect a domain (then add the DNS records it prints and verify)");
    dom_verify = subcommand(domains, "verify", "Check the DNS records and activate the domain");
    dom_remove = subcommand(domains, "remove", "Disconnect a domain");
    dom_remove->alias("rm");
    for (CLI::App* a : {dom_add, dom_verify, dom_remove})
      a->add_option("DOMAIN", domain_name)->required()->type_name("");
    help_command(domains);

    keys = command("keys", "A project's backend keys (its own database): URL, anon key, service key");
    project(keys, keys_project);
    keys_rotate = flag(keys, "--rotate", "Replace both keys; the old ones stop working at once");
    install = command("install",
                      "Install (or reinstall) the /drovan AI skill for Claude Code, Codex, Gemini CLI and Copilot");
    update = command("update", "Update the CLI to the latest release (checks the SHA-256 before replacing itself)");
    update_check = flag(update, "--check", "Only report whether an update is available");
    update_force = flag(update, "--force", "Reinstall even if this version is the latest");
    help_command(&app);

    // Subcommands copy the footer when they are created: set it last.
    app.footer(footer_text());
  }

  void add_globals(CLI::App& a) {
    api_url_options.push_back(
        a.add_option("--api-url", api_url,
                     "Server to talk to (default: DROVAN_API_URL, then the saved one, then " +
                         std::string(kDefaultApiUrl) + ")")
            ->type_name("URL")
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw));
    json_flags.push_back(flag(&a, "--json", "Print one JSON document on stdout instead of text (for scripts and AI agents)"));
  }

  CLI::App* command(const std::string& name, const std::string& help) { return subcommand(&app, name, help); }

  CLI::App* subcommand(CLI::App* parent, const std::string& name, const std::string& help) {
    CLI::App* sub = parent->add_subcommand(name, help);
    add_globals(*sub);
    return sub;
  }

  static CLI::Option* flag(CLI::App* a, const std::string& names, const std::string& help) {
    return a->add_flag(names, help)->multi_option_policy(CLI::MultiOptionPolicy::Throw)->disable_flag_override();
  }

  static CLI::Option* value(CLI::App* a, const std::string& names, std::string& into, const std::string& help,
                            const std::string& value_name) {
    return a->add_option(names, into, help)->type_name(value_name)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  }

  static void project(CLI::App* a, std::string& into) { a->add_option("PROJECT", into)->required()->type_name(""); }

  static void version_option(CLI::App* a, std::optional<std::int64_t>& into, const std::string& help) {
    a->add_option_function<std::string>(
         "-v,--version", [&into](const std::string& v) { into = parse_version_number("--version", v); }, help)
        ->type_name("VERSION")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  }

  // `help [NAMES...]`: the help page of the named subcommand, or of the
  // parent when no name is given.
  void help_command(CLI::App* parent) {
    CLI::App* help = parent->add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    auto names = std::make_shared<std::vector<std::string>>();
    help->add_option("COMMAND", *names)->type_name("");
    std::ostream** out = help_out.get();
    help->parse_complete_callback([parent, names, out] {
      CLI::App* target = parent;
      std::string path = "drovan";
      std::vector<CLI::App*> chain;
      for (CLI::App* p = parent; p->get_parent() != nullptr; p = p->get_parent()) chain.insert(chain.begin(), p);
      for (CLI::App* p : chain) path += " " + p->get_name();
      for (const std::string& n : *names) {
        CLI::App* next = nullptr;
        try {
          next = target->get_subcommand(n);
        } catch (const CLI::OptionNotFound&) {
        }
        if (next == nullptr || n == "help")
          throw CLI::ExtrasError("unrecognized subcommand '" + n + "'", CLI::ExitCodes::ExtrasError);
        target = next;
        path += " " + target->get_name();
      }
      **out << target->get_formatter()->make_help(target, path, CLI::AppFormatMode::Normal);
      throw CLI::Success();
    });
  }

  // Builds the record after a successful parse; throws a usage error for the
  // checks the parser cannot make itself.
  Cli build() {
    int json_count = 0, api_count = 0;
    for (auto* o : json_flags) json_count += static_cast<int>(o->count());
    for (auto* o : api_url_options) api_count += static_cast<int>(o->count());
    if (json_count > 1) throw CLI::ArgumentMismatch("--json: given more than once", CLI::ExitCodes::ArgumentMismatch);
    if (api_count > 1)
      throw CLI::ArgumentMismatch("--api-url: given more than once", CLI::ExitCodes::ArgumentMismatch);

    Cli cli{cmd::Whoami{}, std::nullopt, json_count == 1};
    if (api_count == 1) cli.api_url = api_url;
    auto opt = [](CLI::Option* o, const std::string& v) {
      return o->count() > 0 ? std::optional<std::string>(v) : std::nullopt;
    };
    auto on = [](CLI::Option* o) { return o->count() > 0; };

    if (login->parsed()) cli.command = cmd::Login{opt(login_email_opt, login_email), opt(login_password_opt, login_password)};
    else if (signup->parsed())
      cli.command = cmd::Signup{opt(signup_email_opt, signup_email), opt(signup_password_opt, signup_password)};
    else if (logout->parsed()) cli.command = cmd::Logout{};
    else if (whoami->parsed()) cli.command = cmd::Whoami{};
    else if (token->parsed()) cli.command = cmd::Token{};
    else if (deploy->parsed())
      cli.command = cmd::Deploy{opt(deploy_dir_opt, deploy_dir), opt(deploy_project_opt, deploy_project), on(deploy_dry_run)};
    else if (list->parsed()) cli.command = cmd::List{};
    else if (history->parsed()) cli.command = cmd::History{history_project};
    else if (rollback->parsed()) cli.command = cmd::Rollback{rollback_project, rollback_version};
    else if (teardown->parsed()) cli.command = cmd::Teardown{teardown_project, on(teardown_yes)};
    else if (download->parsed())
      cli.command = cmd::Download{download_project, on(download_source), opt(download_out_opt, download_out), download_version};
    else if (domains->parsed()) {
      if (domains->get_option("PROJECT")->count() == 0) throw CLI::RequiredError("PROJECT");
      cmd::Domains d{domains_project, std::nullopt};
      if (dom_add->parsed()) d.action = cmd::DomainAdd{domain_name};
      else if (dom_verify->parsed()) d.action = cmd::DomainVerify{domain_name};
      else if (dom_remove->parsed()) d.action = cmd::DomainRemove{domain_name};
      cli.command = d;
    } else if (keys->parsed()) cli.command = cmd::Keys{keys_project, on(keys_rotate)};
    else if (install->parsed()) cli.command = cmd::Install{};
    else if (update->parsed()) cli.command = cmd::Update{on(update_check), on(update_force)};
    else throw CLI::RequiredError("A subcommand");
    return cli;
  }
};

}  // namespace

std::string top_level_help() {
  Grammar g;
  return g.app.help();
}

ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Grammar g;
  if (args.empty()) {
    err << g.app.help() << std::flush;
    return {std::nullopt, 2};
  }
  *g.help_out = &out;
  std::vector<const char*> argv{"drovan"};
  for (const auto& a : args) argv.push_back(a.c_str());
  try {
    g.app.parse(static_cast<int>(argv.size()), argv.data());
    return {g.build(), 0};
  } catch (const CLI::ParseError& e) {
    int code = g.app.exit(e, out, err);
    return {std::nullopt, code == 0 ? 0 : 2};
  }
}

}  // namespace drovan
