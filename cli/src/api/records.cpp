// Records are decoded by walking the parsed document in order: each member is
// checked as it comes (a repeat of a known name is refused at the repeat),
// and the required members that never came are named at the object's end.
// The first problem met is therefore the earliest one in the text.
#include "api/records.h"

#include <algorithm>
#include <functional>

#include "common/error.h"

namespace drovan {
namespace {

using Kind = JsonValue::Kind;

class Reader {
 public:
  explicit Reader(const std::string_view* text) : text_(text) {}

  [[noreturn]] void fail(std::size_t at, std::string message) const {
    if (text_ != nullptr) message += " at " + json_position(*text_, at);
    throw Error(std::move(message));
  }
  [[noreturn]] void wrong_type(const JsonValue& v, std::string_view expected) const {
    fail(v.at, "invalid type: " + describe_json(v) + ", expected " + std::string(expected));
  }

 private:
  const std::string_view* text_;  // null: messages without position
};

void read(const JsonValue& v, const Reader& r, std::string& out) {
  if (v.kind != Kind::String) r.wrong_type(v, "a string");
  out = v.text;
}

void read(const JsonValue& v, const Reader& r, bool& out) {
  if (v.kind != Kind::Boolean) r.wrong_type(v, "a boolean");
  out = v.boolean;
}

void read(const JsonValue& v, const Reader& r, std::int64_t& out) {
  if (v.kind == Kind::BigInteger) r.fail(v.at, "invalid value: integer `" + v.text + "`, expected i64");
  if (v.kind != Kind::Integer) r.wrong_type(v, "i64");
  out = v.integer;
}

void read(const JsonValue& v, const Reader&, nlohmann::json& out) { out = to_nlohmann(v); }

void read(const JsonValue& v, const Reader& r, User& out);
void read(const JsonValue& v, const Reader& r, Session& out);
void read(const JsonValue& v, const Reader& r, Project& out);
void read(const JsonValue& v, const Reader& r, Deployment& out);
void read(const JsonValue& v, const Reader& r, DeployResult& out);
void read(const JsonValue& v, const Reader& r, Latest& out);

template <class T>
void read(const JsonValue& v, const Reader& r, std::optional<T>& out) {
  if (v.kind == Kind::Null) {
    out.reset();
    return;
  }
  T value{};
  read(v, r, value);
  out = std::move(value);
}

template <class T>
void read(const JsonValue& v, const Reader& r, std::vector<T>& out) {
  if (v.kind != Kind::Array) r.wrong_type(v, "a sequence");
  out.clear();
  out.reserve(v.elements.size());
  for (const auto& e : v.elements) {
    T value{};
    read(e, r, value);
    out.push_back(std::move(value));
  }
}

// Optional members may be missing; an std::optional member may also be null.
enum class Presence { Required, Optional };

template <class Rec>
struct Field {
  std::string_view name;
  Presence presence;
  std::function<void(const JsonValue&, const Reader&, Rec&)> read;
};

template <class Rec, class T>
Field<Rec> field(std::string_view name, T Rec::*member, Presence presence = Presence::Required) {
  return {name, presence, [member](const JsonValue& v, const Reader& r, Rec& rec) { read(v, r, rec.*member); }};
}

template <class Rec>
void read_record(const JsonValue& v, const Reader& r, std::string_view type, const std::vector<Field<Rec>>& fields,
                 Rec& out) {
  if (v.kind != Kind::Object) r.wrong_type(v, type);
  std::vector<bool> seen(fields.size(), false);
  for (const auto& m : v.members) {
    auto it = std::find_if(fields.begin(), fields.end(), [&](const Field<Rec>& f) { return f.name == m.name; });
    if (it == fields.end()) continue;
    auto index = static_cast<std::size_t>(it - fields.begin());
    if (seen[index]) r.fail(m.name_at, "duplicate field `" + m.name + "`");
    seen[index] = true;
    it->read(m.value, r, out);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].presence == Presence::Required && !seen[i])
      r.fail(v.end, "missing field `" + std::string(fields[i].name) + "`");
  }
}

void read(const JsonValue& v, const Reader& r, User& out) {
  static const std::vector<Field<User>> fields = {
      field("email", &User::email),
      field("role", &User::role, Presence::Optional),
  };
  read_record(v, r, "struct User", fields, out);
}

void read(const JsonValue& v, const Reader& r, Session& out) {
  static const std::vector<Field<Session>> fields = {
      field("token", &Session::token),
      field("user", &Session::user),
  };
  read_record(v, r, "struct Session", fields, out);
}

void read(const JsonValue& v, const Reader& r, Project& out) {
  static const std::vector<Field<Project>> fields = {
      field("name", &Project::name),
      field("version", &Project::version, Presence::Optional),
      field("fileCount", &Project::file_count, Presence::Optional),
      field("deployedAt", &Project::deployed_at, Presence::Optional),
      field("customDomain", &Project::custom_domain, Presence::Optional),
      field("url", &Project::url, Presence::Optional),
      field("suspendedReason", &Project::suspended_reason, Presence::Optional),
  };
  read_record(v, r, "struct Project", fields, out);
}

void read(const JsonValue& v, const Reader& r, Deployment& out) {
  static const std::vector<Field<Deployment>> fields = {
      field("version", &Deployment::version),
      field("isActive", &Deployment::is_active),
      field("fileCount", &Deployment::file_count),
      field("hasSourceCode", &Deployment::has_source_code),
      field("createdAt", &Deployment::created_at),
  };
  read_record(v, r, "struct Deployment", fields, out);
}

void read(const JsonValue& v, const Reader& r, DeployResult& out) {
  static const std::vector<Field<DeployResult>> fields = {
      field("project", &DeployResult::project),
      field("version", &DeployResult::version),
      field("files", &DeployResult::files),
      field("url", &DeployResult::url),
      field("hasSourceCode", &DeployResult::has_source_code),
  };
  read_record(v, r, "struct DeployResult", fields, out);
}

void read(const JsonValue& v, const Reader& r, Latest& out) {
  static const std::vector<Field<Latest>> fields = {
      field("version", &Latest::version),
      field("url", &Latest::url),
  };
  read_record(v, r, "struct Latest", fields, out);
}

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

template <class T>
T decode_json(std::string_view text) {
  JsonValue doc = parse_json(text);
  T out{};
  read(doc, Reader(&text), out);
  return out;
}

template <class T>
T decode_value(const JsonValue& value) {
  T out{};
  read(value, Reader(nullptr), out);
  return out;
}

#define DROVAN_DECODABLE(T)                       \
  template T decode_json<T>(std::string_view);    \
  template T decode_value<T>(const JsonValue&);
DROVAN_DECODABLE(User)
DROVAN_DECODABLE(Session)
DROVAN_DECODABLE(Project)
DROVAN_DECODABLE(Deployment)
DROVAN_DECODABLE(DeployResult)
DROVAN_DECODABLE(Latest)
DROVAN_DECODABLE(std::vector<Project>)
DROVAN_DECODABLE(std::vector<Deployment>)
DROVAN_DECODABLE(nlohmann::json)
DROVAN_DECODABLE(std::vector<nlohmann::json>)
#undef DROVAN_DECODABLE

nlohmann::json to_json(const Project& p) {
  nlohmann::json doc = {
      {"name", p.name},
      {"version", or_null(p.version)},
      {"fileCount", or_null(p.file_count)},
      {"deployedAt", or_null(p.deployed_at)},
      {"customDomain", or_null(p.custom_domain)},
      {"url", or_null(p.url)},
  };
  if (p.suspended_reason) doc["suspendedReason"] = *p.suspended_reason;
  return doc;
}

nlohmann::json to_json(const Deployment& d) {
  return {
      {"version", d.version},
      {"isActive", d.is_active},
      {"fileCount", d.file_count},
      {"hasSourceCode", d.has_source_code},
      {"createdAt", d.created_at},
  };
}

nlohmann::json to_json(const DeployResult& r) {
  return {
      {"project", r.project},
      {"version", r.version},
      {"files", r.files},
      {"url", r.url},
      {"hasSourceCode", r.has_source_code},
  };
}

}  // namespace drovan
