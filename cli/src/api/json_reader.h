#pragma once
// A JSON reader that remembers where things are. The service's answers are
// decoded into records with errors that name the line and column of the
// problem and refuse a member given twice, which a plain parse into
// nlohmann::json cannot do (it keeps no positions and keeps the last of two
// equal keys silently).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace drovan {

struct JsonMember;

struct JsonValue {
  enum class Kind : std::uint8_t { Null, Boolean, Integer, BigInteger, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;       // Integer
  double number = 0;              // Float
  std::string text;               // String: the value; BigInteger and Float: the number as written
  std::vector<JsonValue> elements;
  std::vector<JsonMember> members;  // in document order, repeated names kept
  // Byte offsets into the document: `at` is just past the value's token (for
  // an array or object, past its opening bracket), `end` just past the
  // closing bracket of an array or object.
  std::size_t at = 0;
  std::size_t end = 0;

  // The last member of that name, as a plain JSON reading would see it.
  const JsonValue* find(std::string_view name) const;
};

struct JsonMember {
  std::string name;
  std::size_t name_at = 0;  // just past the name's closing quote
  JsonValue value;
};

// Parses one JSON document (nothing but white space may follow it). Throws
// Error with the reader's description of the first syntax error and its
// position.
JsonValue parse_json(std::string_view text);

// The string value of the member `name` of a document that is one JSON
// object (the last of two such members, as a plain reading sees it), found
// without building the document: nothing but that string is kept, so a huge
// or deeply nested answer costs little beyond its own bytes. Nothing when the
// text is not one JSON document or not an object, or the member is missing
// or not a string.
std::optional<std::string> string_member(std::string_view text, std::string_view name);

// "line L, column C" of a byte offset as `JsonValue::at` records it (the
// column counts the bytes of the line up to and including the one before the
// offset).
std::string json_position(std::string_view text, std::size_t offset);

// How an unexpected value is named in a type error: null, boolean `true`,
// integer `7`, floating point `2.5`, string "x", sequence, map.
std::string describe_json(const JsonValue& value);

// The same document as an nlohmann::json value (a repeated member: the last).
nlohmann::json to_nlohmann(const JsonValue& value);

}  // namespace drovan
