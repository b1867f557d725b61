// domains: list, add, verify and remove a project's custom domains. The
// service's documents are shown as they are in JSON mode and read leniently
// (missing or mistyped members fall back to defaults) for text.
#include <string>

#include "api/client.h"
#include "api/endpoints.h"
#include "base/overloaded.h"
#include "main/command.h"
#include "main/document_fields.h"

namespace drovan {
namespace cmd {
struct DomainAdd {
  std::string domain;
};
struct DomainVerify {
  std::string domain;
};
struct DomainRemove {
  std::string domain;
};
using DomainsAction = std::variant<DomainAdd, DomainVerify, DomainRemove>;
struct Domains {
  std::string project;
  std::optional<DomainsAction> action;
};
}  // namespace cmd

namespace {

// A fixed example under a domain reserved for documentation.
constexpr const char* kExampleDomain = "www.example.com";

bool is_verified(const nlohmann::json& doc) {
  if (!doc.is_object()) return false;
  auto it = doc.find("verified");
  return it != doc.end() && it->is_boolean() && it->get<bool>();
}

std::string a_records(const nlohmann::json& doc) {
  std::string out;
  if (!doc.is_object()) return out;
  auto it = doc.find("aRecords");
  if (it == doc.end() || !it->is_array()) return out;
  for (const auto& a : *it) {
    if (!a.is_string()) continue;
    if (!out.empty()) out += ", ";
    out += a.get<std::string>();
  }
  return out;
}

std::string status_word(OutputMode mode, const nlohmann::json& doc) {
  if (!is_verified(doc)) return paint(mode, style::kYellow, "waiting for DNS");
  std::string certificate = string_field(doc, "certificate", "pending");
  if (certificate == "active") return paint(mode, style::kGreen, "live");
  return paint(mode, style::kYellow, certificate);
}

// The domain's name and state, then, until it is verified, the DNS records
// to create: type, name, value.
std::string domain_block(OutputMode mode, const nlohmann::json& doc) {
  std::string name = string_field(doc, "domain");
  std::string s = "  " + paint(mode, style::kBold, name) + "  " + status_word(mode, doc) + "\n";
  if (is_verified(doc)) return s;
  s += "    TXT    " + string_field(doc, "txtName") + "  " + string_field(doc, "txtValue") + "\n";
  if (doc.is_object() && doc.contains("cnameTarget") && doc["cnameTarget"].is_string()) {
    s += "    CNAME  " + name + "  " + doc["cnameTarget"].get<std::string>() + "   " +
         paint(mode, style::kGrey, "(bare domain: A " + name + " " + a_records(doc) + ")") + "\n";
  } else {
    s += "    A      " + name + "  " + a_records(doc) + "\n";
  }
  return s;
}

}  // namespace

void run_domains(const Context& ctx, const cmd::Domains& args) {
  ApiClient client = require_login(ctx.api_url);
  const std::string& project = args.project;
  if (!args.action) {
    nlohmann::json list = list_domains(client, project);
    print_result(ctx.mode, list, [&] {
      if (!list.is_array() || list.empty())
        return "No custom domains. Add one: drovan domains " + project + " add " + kExampleDomain;
      std::string text;
      for (const auto& d : list) text += domain_block(ctx.mode, d);
      return text;
    });
    return;
  }
  std::visit(
      overloaded{
          [&](const cmd::DomainAdd& a) {
            nlohmann::json doc = add_domain(client, project, a.domain);
            print_result(ctx.mode, doc, [&] {
              std::string name = string_field(doc, "domain");
              return paint(ctx.mode, style::kGreen, "✔") + " Added " + name +
                     ". Add these records at your DNS provider:\n" + domain_block(ctx.mode, doc) +
                     "Then run: drovan domains " + project + " verify " + name;
            });
          },
          [&](const cmd::DomainVerify& v) {
            nlohmann::json doc = verify_domain(client, project, v.domain);
            print_result(ctx.mode, doc, [&] {
              std::string mark = is_verified(doc) ? paint(ctx.mode, style::kGreen, "✔")
                                                  : paint(ctx.mode, style::kYellow, "…");
              return mark + " " + string_field(doc, "message");
            });
          },
          [&](const cmd::DomainRemove& r) {
            remove_domain(client, project, r.domain);
            print_result(ctx.mode, {{"domain", r.domain}, {"project", project}, {"removed", true}}, [&] {
              return paint(ctx.mode, style::kGreen, "✔") + " " + r.domain + " disconnected.";
            });
          },
      },
      *args.action);
}

extern const CommandSpec domains_command =
    command<cmd::Domains>("domains", "Custom domains of a project: list them, or add / verify / remove one")
        .positional("PROJECT", &cmd::Domains::project)
        .action(&cmd::Domains::action,
                command<cmd::DomainAdd>("add", "Connect a domain (then add the DNS records it prints and verify)")
                    .positional("DOMAIN", &cmd::DomainAdd::domain))
        .action(&cmd::Domains::action,
                command<cmd::DomainVerify>("verify", "Check the DNS records and activate the domain")
                    .positional("DOMAIN", &cmd::DomainVerify::domain))
        .action(&cmd::Domains::action, command<cmd::DomainRemove>("remove", "Disconnect a domain")
                                           .second_name("rm")
                                           .positional("DOMAIN", &cmd::DomainRemove::domain))
        .runs(run_domains);

}  // namespace drovan
