// The decoder of the service's answers, on any text. It may only refuse
// with the program's error type; whatever it accepts must also be a JSON
// document to a plain parser, with the same value (a repeated member: the
// last); and a record it accepts, written out and read again, is the same
// record.
//
// Input: a byte choosing the record type, then the answer's text.
#include <nlohmann/json.hpp>

#include <string>

#include "api/records.h"
#include "common/error.h"
#include "fuzz_support.h"

namespace {

using namespace drovan::fuzz;

// Decodes `text` as T; nothing when the decoder refuses it (the program's
// error type only: anything else escapes and stops the fuzzer).
template <class T>
std::optional<T> decode(std::string_view text) {
  try {
    return drovan::decode_json<T>(text);
  } catch (const drovan::Error& e) {
    check(!e.message().empty(), "a refusal without a message");
    return std::nullopt;
  }
}

template <class T>
void check_round_trip(std::string_view text) {
  auto first = decode<T>(text);
  if (!first) return;
  check(nlohmann::json::accept(text), "decoded a text a plain parser refuses: " + std::string(text));
  nlohmann::json written = to_json(*first);
  std::string again = written.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  auto second = decode<T>(again);
  check(second.has_value(), "the record written out does not read back: " + again);
  check(to_json(*second) == written, "the record read back differs: " + again);
}

template <class T>
void check_accepted(std::string_view text) {
  if (decode<T>(text)) check(nlohmann::json::accept(text), "decoded a text a plain parser refuses: " + std::string(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view text = as_text(data + 1, size - 1);
  switch (data[0] % 10) {
    case 0: {
      auto doc = decode<nlohmann::json>(text);
      bool plain = nlohmann::json::accept(text);
      check(doc.has_value() == plain, std::string("the decoder ") + (doc ? "accepts" : "refuses") +
                                          " a document a plain parser " + (plain ? "accepts" : "refuses") + ": " +
                                          std::string(text));
      if (doc) check(*doc == nlohmann::json::parse(text), "the decoder reads another value: " + std::string(text));
      break;
    }
    case 1: check_round_trip<drovan::Project>(text); break;
    case 2: check_round_trip<drovan::Deployment>(text); break;
    case 3: check_round_trip<drovan::DeployResult>(text); break;
    case 4: check_accepted<drovan::User>(text); break;
    case 5: check_accepted<drovan::Session>(text); break;
    case 6: check_accepted<drovan::Latest>(text); break;
    case 7: check_accepted<std::vector<drovan::Project>>(text); break;
    case 8: check_accepted<std::vector<drovan::Deployment>>(text); break;
    case 9: check_accepted<std::vector<nlohmann::json>>(text); break;
  }
  return 0;
}
