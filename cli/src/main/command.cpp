#include "main/command.h"

#include <cctype>

namespace drovan {

std::string argument_identifier(const std::string& names) {
  // The last name is the long one ("-p,--project").
  std::string id = names.substr(names.rfind(',') + 1);
  id.erase(0, id.find_first_not_of('-'));
  for (char& c : id) c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

nlohmann::json Command::values() const {
  nlohmann::json values = nlohmann::json::object();
  for (const ArgumentSpec& a : spec_->arguments) values[a.identifier] = a.load(record_);
  if (!spec_->actions.empty()) {
    values["action"] = nullptr;
    if (action_ != nullptr)
      values["action"] = {{action_->name, Command(*action_, action_record_).values()}};
  }
  return values;
}

}  // namespace drovan
