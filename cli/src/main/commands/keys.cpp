// keys: a project's backend URL and keys, optionally rotated first. The keys
// are secrets shown because showing them is the command's purpose: standard
// output only.
#include <string>

#include "api/client.h"
#include "api/endpoints.h"
#include "main/command.h"
#include "main/document_fields.h"

namespace drovan {
namespace cmd {
struct Keys {
  std::string project;
  bool rotate = false;
};
}  // namespace cmd

void run_keys(const Context& ctx, const cmd::Keys& args) {
  ApiClient client = require_login(ctx.api_url);
  nlohmann::json doc = get_keys(client, args.project, args.rotate);
  print_result(ctx.mode, doc, [&] {
    std::string url = string_field(doc, "url"), anon = string_field(doc, "anonKey");
    std::string text;
    if (args.rotate)
      text += paint(ctx.mode, style::kGreen, "✔") + " New keys for " + args.project +
              "; the old ones no longer work.\n\n";
    text += "URL          " + url + "\n";
    text += "Anon key     " + anon + "\n";
    text += "Service key  " + string_field(doc, "serviceKey") + "\n\n";
    text += "The anon key is safe in browser code (access rules apply). Keep the service key\n";
    text += "on servers only: it can read and change everything in this project's database.\n\n";
    text += "  createClient('" + url + "', '" + anon + "')";
    return text;
  });
}

extern const CommandSpec keys_command =
    command<cmd::Keys>("keys", "A project's backend keys (its own database): URL, anon key, service key")
        .positional("PROJECT", &cmd::Keys::project)
        .flag("--rotate", &cmd::Keys::rotate, "Replace both keys; the old ones stop working at once")
        .runs(run_keys);

}  // namespace drovan
