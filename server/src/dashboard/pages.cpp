#include "dashboard/pages.h"

#include "base/clock.h"
#include "dashboard/html.h"

namespace drovan::server::dashboard {

namespace {

std::string csrf_input(const Frame& f) { return "<input type=\"hidden\" name=\"csrf\" value=\"" + esc(f.token) + "\">"; }

std::string notice_html(const std::string& notice) {
  return notice.empty() ? "" : "<p class=\"notice\" role=\"status\">" + esc(notice) + "</p>\n";
}

std::string form_error_html(const FormErrors& e) {
  return e.form.empty() ? "" : "<p class=\"error form-error\" role=\"alert\">" + esc(e.form) + "</p>\n";
}

// An input's attributes that tie it to its help and error texts.
std::string described(const std::string& id, bool has_help, const FormErrors& e, bool focus_if_wrong = true) {
  std::string ids;
  if (has_help) ids = id + "-help";
  bool wrong = e.field.count(id) != 0;
  if (wrong) ids += (ids.empty() ? "" : " ") + id + "-error";
  std::string out = ids.empty() ? "" : " aria-describedby=\"" + ids + "\"";
  if (wrong) out += " aria-invalid=\"true\"";
  if (wrong && focus_if_wrong) out += " autofocus";
  return out;
}

std::string field_error(const std::string& id, const FormErrors& e) {
  auto it = e.field.find(id);
  if (it == e.field.end()) return "";
  return "<p class=\"error\" id=\"" + id + "-error\">" + esc(it->second) + "</p>";
}

std::string project_href(const std::string& name) { return "/projects/" + esc(name); }

std::string bytes_text(std::uint64_t n) {
  if (n >= (1ull << 20)) return std::to_string(n >> 20) + " MiB";
  if (n >= (1ull << 10)) return std::to_string(n >> 10) + " KiB";
  return std::to_string(n) + " bytes";
}

std::string header_html(const Frame& f) {
  if (!f.user)
    return "<nav class=\"account\" aria-label=\"Account\"><a href=\"/signin\">Sign in</a> "
           "<a href=\"/signup\">Create account</a></nav>";
  return "<nav class=\"account\" aria-label=\"Account\"><a href=\"/\">Projects</a> <a href=\"/new\">New project</a> "
         "<span class=\"who\" title=\"Signed in\">" +
         esc(f.user->email) +
         "</span> <form method=\"post\" action=\"/signout\" class=\"inline\">" + csrf_input(f) +
         "<button type=\"submit\" class=\"link\">Sign out</button></form></nav>";
}

std::string footer_html(const Frame& f) {
  if (!f.addresses) return "";
  const PublicAddresses& a = *f.addresses;
  return "<p>drovan-server " DROVAN_VERSION " · the client's address: <code>--api-url " + esc(a.base_url) +
         "</code> · sites answer at <code>" + esc(a.site_url("PROJECT")) + "/</code></p>";
}

}  // namespace

std::string page(const Frame& f, const std::string& title, const std::string& main) {
  return render_page(PageShell{title, header_html(f), main, footer_html(f)});
}

std::string auth_main(const Frame& f, AuthForm form, const std::string& email, const std::string& next,
                      const FormErrors& e, const std::string& notice) {
  bool in = form == AuthForm::SignIn;
  std::string out = "<section class=\"card auth\">\n<h1>" + std::string(in ? "Sign in" : "Create an account") + "</h1>\n";
  out += notice_html(notice) + form_error_html(e);
  out += "<form method=\"post\" action=\"" + std::string(in ? "/signin" : "/signup") + "\" novalidate>\n" + csrf_input(f);
  if (!next.empty()) out += "<input type=\"hidden\" name=\"next\" value=\"" + esc(next) + "\">";
  out += "\n<div class=\"field\"><label for=\"email\">Email</label>"
         "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"email\" required value=\"" +
         esc(email) + "\"" + described("email", false, e) + (e.field.empty() && email.empty() ? " autofocus" : "") +
         ">" + field_error("email", e) + "</div>\n";
  out += "<div class=\"field\"><label for=\"password\">Password</label>"
         "<input id=\"password\" name=\"password\" type=\"password\" required autocomplete=\"" +
         std::string(in ? "current-password" : "new-password") + "\"" +
         described("password", !in, e, !e.field.count("email")) +
         (e.field.empty() && !email.empty() ? " autofocus" : "") + ">";
  if (!in) out += "<p class=\"help\" id=\"password-help\">At least 8 characters.</p>";
  out += field_error("password", e) + "</div>\n";
  out += "<button type=\"submit\">" + std::string(in ? "Sign in" : "Create account") + "</button>\n</form>\n";
  out += in ? "<p>No account yet? <a href=\"/signup\">Create one</a>.</p>"
            : "<p>Already have an account? <a href=\"/signin\">Sign in</a>.</p>";
  out += "\n</section>\n";
  return out;
}

std::string projects_main(const Frame& f, const std::vector<ProjectSummary>& projects, const std::string& notice) {
  std::string out = "<div class=\"title-row\"><h1>Projects</h1><a class=\"button\" href=\"/new\">New project</a></div>\n";
  out += notice_html(notice);
  if (projects.empty()) {
    out += "<div class=\"card empty\"><p>No projects yet.</p><p><a href=\"/new\">Upload a .zip</a> to create one, "
           "or deploy a folder with <code>drovan deploy</code>.</p></div>\n";
    return out;
  }
  out += "<table class=\"list projects\">\n<thead><tr><th scope=\"col\">Project</th><th scope=\"col\">Live version</th>"
         "<th scope=\"col\">Address</th><th scope=\"col\">Last deploy</th><th scope=\"col\">Source</th></tr></thead>\n"
         "<tbody>\n";
  for (const ProjectSummary& s : projects) {
    const std::string& name = s.project.name;
    std::string url = f.addresses->site_url(name) + "/";
    out += "<tr><th scope=\"row\" data-label=\"Project\"><a href=\"" + project_href(name) + "\">" + esc(name) + "</a></th>";
    out += "<td data-label=\"Live version\">" +
           (s.project.active_version ? "v" + std::to_string(*s.project.active_version) : std::string("—")) + "</td>";
    out += "<td data-label=\"Address\"><a href=\"" + esc(url) + "\">" + esc(url) + "</a></td>";
    out += "<td data-label=\"Last deploy\">" + (s.live ? time_html(s.live->created_at) : std::string("never")) + "</td>";
    out += "<td data-label=\"Source\">" + std::string(s.live && s.live->has_source ? "kept" : "—") + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  return out;
}

std::string upload_form(const Frame& f, const std::string& fixed_project, const std::string& typed_project,
                        const Limits& limits, const FormErrors& e) {
  std::string out = "<form class=\"card upload\" method=\"post\" action=\"/upload\" enctype=\"multipart/form-data\" "
                    "data-busy=\"Uploading…\">\n" + csrf_input(f) + "\n";
  // The name comes before the file: the service reads the fields in
  // order and refuses a bad name before it takes the archive.
  if (fixed_project.empty()) {
    out += "<div class=\"field\"><label for=\"project\">Project name</label>"
           "<input id=\"project\" name=\"project\" required autocomplete=\"off\" autocapitalize=\"none\" "
           "spellcheck=\"false\" value=\"" +
           esc(typed_project) + "\"" + described("project", true, e) + (e.empty() ? " autofocus" : "") +
           "><p class=\"help\" id=\"project-help\">3 to 63 lower-case letters, digits and hyphens. It becomes the "
           "address <code>" + esc(f.addresses->site_url("NAME")) + "/</code>. An existing project of yours gets a "
           "new version.</p>" + field_error("project", e) + "</div>\n";
  } else {
    out += "<input type=\"hidden\" name=\"project\" value=\"" + esc(fixed_project) +
           "\"><input type=\"hidden\" name=\"from\" value=\"project\">\n";
  }
  out += "<div class=\"field\"><label for=\"file\">Site archive (.zip)</label>"
         "<input id=\"file\" name=\"file\" type=\"file\" accept=\".zip,application/zip\" required" +
         described("file", true, e) + "><p class=\"help\" id=\"file-help\">A folder's files with "
         "<code>index.html</code> at the top, or a project with <code>dist/index.html</code> (then "
         "<code>dist/</code> is served and the rest kept as source). Up to " + bytes_text(limits.max_upload_bytes) +
         ", " + bytes_text(limits.max_unpacked_bytes) + " unpacked, " + std::to_string(limits.max_files) +
         " files.</p>" + field_error("file", e) + "</div>\n";
  out += form_error_html(e);
  out += "<button type=\"submit\">Upload and publish</button>\n</form>\n";
  return out;
}

std::string new_project_main(const Frame& f, const std::string& typed_project, const Limits& limits,
                             const FormErrors& e) {
  return "<h1>New project</h1>\n<p class=\"lead\">Upload a .zip of your site; it goes live at once as version 1.</p>\n" +
         upload_form(f, "", typed_project, limits, e);
}

std::string project_main(const Frame& f, const ProjectView& v, const Limits& limits) {
  const std::string& name = v.project.name;
  std::string url = f.addresses->site_url(name) + "/";
  std::string out = "<p class=\"crumbs\"><a href=\"/\">Projects</a> /</p>\n<div class=\"title-row\"><h1>" + esc(name) +
                    "</h1><div class=\"actions\"><a class=\"button secondary\" href=\"" + project_href(name) +
                    "/keys\">Keys</a> <a class=\"button danger\" href=\"" + project_href(name) +
                    "/teardown\">Tear down</a></div></div>\n";
  out += "<p class=\"lead\">Live at <a href=\"" + esc(url) + "\">" + esc(url) + "</a>" +
         (v.project.active_version ? " · version " + std::to_string(*v.project.active_version) : std::string()) +
         "</p>\n";
  out += notice_html(v.notice);
  out += "<section aria-labelledby=\"versions-title\">\n<h2 id=\"versions-title\">Versions</h2>\n";
  if (!v.rollback_error.empty()) out += "<p class=\"error\" role=\"alert\">" + esc(v.rollback_error) + "</p>\n";
  out += "<table class=\"list versions\">\n<thead><tr><th scope=\"col\">Version</th><th scope=\"col\">Files</th>"
         "<th scope=\"col\">Deployed</th><th scope=\"col\">Source</th><th scope=\"col\"><span class=\"sr\">Action</span>"
         "</th></tr></thead>\n<tbody>\n";
  for (const DeploymentRow& d : v.versions) {
    bool active = v.project.active_version && *v.project.active_version == d.version;
    std::string ver = std::to_string(d.version);
    out += std::string("<tr") + (active ? " class=\"active\"" : "") + "><th scope=\"row\" data-label=\"Version\">v" +
           ver + (active ? " <span class=\"badge\">live</span>" : "") + "</th>";
    out += "<td data-label=\"Files\">" + std::to_string(d.file_count) + "</td>";
    out += "<td data-label=\"Deployed\">" + time_html(d.created_at) + "</td>";
    out += "<td data-label=\"Source\">" + std::string(d.has_source ? "kept" : "—") + "</td><td class=\"action\">";
    if (!active)
      out += "<form method=\"post\" action=\"" + project_href(name) + "/rollback\" class=\"inline\">" + csrf_input(f) +
             "<input type=\"hidden\" name=\"version\" value=\"" + ver +
             "\"><button type=\"submit\" class=\"secondary\">Roll back to v" + ver + "</button></form>";
    out += "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n<p class=\"help\">The newest " + std::to_string(limits.keep_versions) +
         " versions are kept.</p>\n</section>\n";
  out += "<section aria-labelledby=\"upload-title\">\n<h2 id=\"upload-title\">Upload a new version</h2>\n" +
         upload_form(f, name, "", limits, v.upload_errors) + "</section>\n";
  return out;
}

std::string teardown_main(const Frame& f, const ProjectRow& p, std::size_t versions, const FormErrors& e) {
  const std::string& name = p.name;
  std::string out = "<p class=\"crumbs\"><a href=\"/\">Projects</a> / <a href=\"" + project_href(name) + "\">" +
                    esc(name) + "</a> /</p>\n<h1>Tear down " + esc(name) + "</h1>\n";
  out += "<p class=\"lead\">This deletes " + esc(name) + " with its " + std::to_string(versions) +
         (versions == 1 ? " version" : " versions") + " and keys; <code>" + esc(f.addresses->site_url(name)) +
         "/</code> stops answering. <strong>This cannot be undone.</strong></p>\n";
  out += "<form class=\"card\" method=\"post\" action=\"" + project_href(name) + "/teardown\">\n" + csrf_input(f) + "\n";
  out += "<div class=\"field\"><label for=\"confirm\">Type <strong>" + esc(name) +
         "</strong> to confirm</label><input id=\"confirm\" name=\"confirm\" required autocomplete=\"off\" "
         "autocapitalize=\"none\" spellcheck=\"false\"" + described("confirm", false, e) + (e.empty() ? " autofocus" : "") +
         ">" + field_error("confirm", e) + "</div>\n" + form_error_html(e);
  out += "<div class=\"actions\"><button type=\"submit\" class=\"danger\">Tear down " + esc(name) +
         "</button> <a href=\"" + project_href(name) + "\">Cancel</a></div>\n</form>\n";
  return out;
}

std::string keys_main(const Frame& f, const KeysView& v) {
  const std::string& name = v.project;
  std::string url = f.addresses->backend_url(name);
  std::string out = "<p class=\"crumbs\"><a href=\"/\">Projects</a> / <a href=\"" + project_href(name) + "\">" +
                    esc(name) + "</a> /</p>\n<h1>Keys of " + esc(name) + "</h1>\n" + notice_html(v.notice);
  out += "<p class=\"lead\">What browser code needs to reach this project's backend. The anon key is safe in browser "
         "code (access rules apply). Keep the service key on servers only: it can read and change everything in this "
         "project's database.</p>\n";
  out += "<dl class=\"keys card\">\n<dt>URL</dt><dd><code>" + esc(url) + "</code></dd>\n<dt>Anon key</dt><dd><code>" +
         esc(v.keys.anon_key) + "</code></dd>\n<dt>Service key</dt><dd>";
  if (v.show_service_key)
    out += "<code id=\"service-key\">" + esc(v.keys.service_key) + "</code>";
  else
    out += "<form method=\"post\" action=\"" + project_href(name) + "/keys/reveal\" class=\"inline\">" + csrf_input(f) +
           "<button type=\"submit\" class=\"secondary\">Show service key</button></form>";
  out += "</dd>\n</dl>\n";
  out += "<p>In browser code:</p>\n<pre><code>createClient('" + esc(url) + "', '" + esc(v.keys.anon_key) +
         "')</code></pre>\n";
  out += "<form class=\"card danger-zone\" method=\"post\" action=\"" + project_href(name) + "/keys/rotate\">\n" +
         csrf_input(f) + "\n<h2>Rotate keys</h2>\n<p>Replaces both keys. The old ones stop working at once, so "
         "update every place that uses them.</p>\n";
  out += "<div class=\"field check\"><input type=\"checkbox\" id=\"confirm\" name=\"confirm\" value=\"yes\" required" +
         described("confirm", false, v.errors) + "><label for=\"confirm\">I understand that the current keys stop "
         "working at once</label>" + field_error("confirm", v.errors) + "</div>\n" + form_error_html(v.errors);
  out += "<button type=\"submit\" class=\"danger\">Rotate keys</button>\n</form>\n";
  return out;
}

std::string message_main(const std::string& title, const std::string& text, const std::string& back_href,
                         const std::string& back_text) {
  return "<section class=\"card message\">\n<h1>" + esc(title) + "</h1>\n<p>" + esc(text) + "</p>\n<p><a href=\"" +
         esc(back_href) + "\">" + esc(back_text) + "</a></p>\n</section>\n";
}

}  // namespace drovan::server::dashboard
