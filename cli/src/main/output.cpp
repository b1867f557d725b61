#include "main/output.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "base/platform.h"
#include "base/text.h"

namespace drovan {

bool colour_allowed(OutputMode mode) {
  return mode == OutputMode::Text && platform::is_terminal(platform::Stream::Out) &&
         !platform::env("NO_COLOR");
}

std::string paint(OutputMode mode, std::string_view style, std::string_view text) {
  if (!colour_allowed(mode)) return std::string(text);
  std::string out;
  out.reserve(text.size() + style.size() + 8);
  out += "\x1b[";
  out += style;
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

std::string pretty_json(const nlohmann::json& doc) {
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact_json(const nlohmann::json& doc) {
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

void write_line(std::FILE* stream, std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

void print_result(OutputMode mode, const nlohmann::json& doc, const std::function<std::string()>& text) {
  if (mode == OutputMode::Json) {
    write_line(stdout, pretty_json(doc));
    return;
  }
  std::string t = text();
  if (!t.empty()) write_line(stdout, t);
}

void print_note(OutputMode mode, std::string_view text) {
  if (mode == OutputMode::Json) return;
  write_line(stderr, paint(mode, style::kGrey, text));
}

std::string prompt_line(std::string_view prompt) {
  if (!platform::is_terminal(platform::Stream::In)) {
    std::string_view p = prompt;
    while (!p.empty() && (p.back() == ':' || p.back() == ' ')) p.remove_suffix(1);
    throw Error(std::string(p) + " (no terminal to ask on; pass it as a flag)");
  }
  std::fwrite(prompt.data(), 1, prompt.size(), stderr);
  std::fflush(stderr);
  std::string line;
  if (!std::getline(std::cin, line)) {
    if (std::cin.eof()) return "";
    throw Error("reading standard input failed");
  }
  if (!text::is_valid_utf8(line)) throw Error("stream did not contain valid UTF-8");
  return std::string(text::trim(line));
}

namespace {

// Columns of a line of single-width characters: its code points.
std::size_t columns(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

StatusLine::StatusLine(OutputMode mode)
    : mode_(mode), live_(mode == OutputMode::Text && platform::is_terminal(platform::Stream::Err)) {}

StatusLine::~StatusLine() { clear(); }

void StatusLine::show(const std::function<std::string()>& text) {
  if (!live_) return;
  auto now = std::chrono::steady_clock::now();
  if (shown_width_ > 0 && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  draw(text());
}

void StatusLine::draw(std::string_view text) {
  // Spaces cover whatever of a longer previous line would show behind it.
  std::size_t width = columns(text);
  std::string line = "\r" + paint(mode_, style::kGrey, text);
  if (width < shown_width_) line.append(shown_width_ - width, ' ');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  shown_width_ = std::max<std::size_t>(width, 1);
}

void StatusLine::clear() {
  if (shown_width_ == 0) return;
  std::string blank = "\r" + std::string(shown_width_, ' ') + "\r";
  std::fwrite(blank.data(), 1, blank.size(), stderr);
  std::fflush(stderr);
  shown_width_ = 0;
}

void StatusLine::finish(std::string_view note) {
  clear();
  print_note(mode_, note);
}

void report_failure(const Error& error, OutputMode mode) {
  auto status = error.http_status();
  if (mode == OutputMode::Json) {
    nlohmann::json doc = {{"error", error.chain()},
                          {"status", status ? nlohmann::json(*status) : nlohmann::json(nullptr)}};
    write_line(stderr, compact_json(doc));
    return;
  }
  write_line(stderr, paint(mode, style::kRed, "✖") + " " + error.chain());
  if (status == 401)
    write_line(stderr, paint(mode, style::kYellow, "Session expired or invalid — run: drovan login"));
}

}  // namespace drovan
