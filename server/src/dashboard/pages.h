#pragma once
// The dashboard's pages as HTML, from what the handlers looked up. Every
// value is escaped here; the handlers never write HTML themselves.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/context.h"
#include "deploy/limits.h"
#include "keys/project_keys.h"
#include "storage/store.h"

namespace drovan::server::dashboard {

// Messages shown beside the inputs they are about (by input name), and one
// for the form as a whole.
struct FormErrors {
  std::map<std::string, std::string> field;
  std::string form;
  bool empty() const { return field.empty() && form.empty(); }
};

// What every page shows around its content.
struct Frame {
  std::optional<User> user;  // nothing when signed out
  std::string token;         // the form token of the session or the signed-out browser
  const PublicAddresses* addresses = nullptr;
};

std::string page(const Frame& frame, const std::string& title, const std::string& main);

enum class AuthForm { SignIn, SignUp };
std::string auth_main(const Frame& f, AuthForm form, const std::string& email, const std::string& next,
                      const FormErrors& errors, const std::string& notice);

std::string projects_main(const Frame& f, const std::vector<ProjectSummary>& projects, const std::string& notice);

// The upload of a new project (`fixed_project` empty) or of a new version.
std::string upload_form(const Frame& f, const std::string& fixed_project, const std::string& typed_project,
                        const Limits& limits, const FormErrors& errors);
std::string new_project_main(const Frame& f, const std::string& typed_project, const Limits& limits,
                             const FormErrors& errors);

struct ProjectView {
  ProjectRow project;
  std::vector<DeploymentRow> versions;  // newest first
  std::string notice;
  FormErrors upload_errors;
  std::string rollback_error;
};
std::string project_main(const Frame& f, const ProjectView& view, const Limits& limits);

std::string teardown_main(const Frame& f, const ProjectRow& project, std::size_t versions, const FormErrors& errors);

struct KeysView {
  std::string project;
  ProjectKeys keys;
  bool show_service_key = false;
  std::string notice;
  FormErrors errors;
};
std::string keys_main(const Frame& f, const KeysView& view);

// A page with a heading, a sentence and a way back.
std::string message_main(const std::string& title, const std::string& text, const std::string& back_href,
                         const std::string& back_text);

}  // namespace drovan::server::dashboard
