// What the suite and its transform helper (velmoranth-transform) say to each
// other over the socket between them: frames of one kind byte, a 32-bit
// length and the payload, whose fields are 64-bit numbers and counted byte
// strings. Plain C++: the helper links nothing of the suite.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korrin_xslt_channel {

// The helper's name; its folder relative to the programs' folder is set by
// the build (VEL_TRANSFORM_HELPER_FOLDER).
inline constexpr const char* kHelperName = "velmoranth-transform";

enum Kind : char {
  // Suite to helper.
  kJob = 'J',       // the whole job, once, first
  kDocument = 'D',  // the bytes a load asked for
  kRefused = 'N',   // a load refused, with the message to report
  // Helper to suite.
  kLoad = 'L',    // a document the stylesheet asks for, by its URI
  kResult = 'R',  // the serialised result; the helper ends
  kFailed = 'F',  // a failure; the helper ends
};

// The two kinds of transform. The markup transform of the printout reads
// entries of the layout by relative names and returns its result as plain
// XML; korrin's reads its session's "label:entry" references and returns the
// result as the stylesheet's output settings make it.
enum class Mode : uint64_t { markup = 1, korrin = 2 };

// Why a helper failed, besides the stylesheet's own errors.
enum class Stop : uint64_t { none = 0, too_large = 1, out_of_memory = 2, crashed = 3 };

// Where a failure with the stylesheet's errors happened.
enum class Stage : uint64_t {
  document = 1,    // parsing the document to transform
  stylesheet = 2,  // parsing the stylesheet document
  compile = 3,
  apply = 4,
  serialise = 5,
};

struct Job {
  Mode mode = Mode::markup;
  uint64_t memory_budget_mib = 0;  // 0: no limit
  uint64_t cpu_seconds = 0;        // 0: no limit
  uint64_t max_result_bytes = 0;   // 0: no cap
  // Markup: whether there is an archive whose entries may be read at all.
  bool readable = false;
  // korrin: the labels of the session's sources.
  std::vector<std::string> labels;
  std::string stylesheet_url;
  std::string stylesheet;
  std::string document_url;
  std::string document;
  // Markup: name, value, ... (XPath expressions).
  std::vector<std::string> params;
};

struct Failure {
  Stop stop = Stop::none;
  Stage stage = Stage::apply;
  uint64_t signal = 0;  // the signal that ended a crashed helper
  std::string text;     // the stylesheet's messages, as each mode reports them
};

// The most a request or a failure's text may take; a result may take the cap
// and this besides.
inline constexpr uint32_t kMaxSmallFrame = 1u << 20;

// A frame of this kind holding the bytes as they are.
inline std::string frame(Kind kind, std::string_view body) {
  std::string out(1, static_cast<char>(kind));
  const uint32_t size = static_cast<uint32_t>(body.size());
  out.append(reinterpret_cast<const char*>(&size), 4);
  out.append(body);
  return out;
}

class Writer {
 public:
  void number(uint64_t value) { bytes_.append(reinterpret_cast<const char*>(&value), 8); }
  void text(std::string_view value) {
    number(value.size());
    bytes_.append(value);
  }
  // The frame of this kind holding what was written.
  std::string frame(Kind kind) const { return korrin_xslt_channel::frame(kind, bytes_); }

 private:
  std::string bytes_;
};

// Reads fields in order; any field past the end fails the whole read.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool number(uint64_t& value) {
    if (bytes_.size() < 8) return ok_ = false;
    std::memcpy(&value, bytes_.data(), 8);
    bytes_.remove_prefix(8);
    return true;
  }
  bool text(std::string& value) {
    uint64_t size = 0;
    if (!number(size) || size > bytes_.size()) return ok_ = false;
    value.assign(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return true;
  }
  bool texts(std::vector<std::string>& values) {
    uint64_t count = 0;
    if (!number(count) || count > bytes_.size()) return ok_ = false;
    values.resize(count);
    for (std::string& value : values) text(value);
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  std::string_view bytes_;
  bool ok_ = true;
};

inline std::string encode(const Job& job) {
  Writer w;
  w.number(static_cast<uint64_t>(job.mode));
  w.number(job.memory_budget_mib);
  w.number(job.cpu_seconds);
  w.number(job.max_result_bytes);
  w.number(job.readable ? 1 : 0);
  w.number(job.labels.size());
  for (const std::string& label : job.labels) w.text(label);
  w.text(job.stylesheet_url);
  w.text(job.stylesheet);
  w.text(job.document_url);
  w.text(job.document);
  w.number(job.params.size());
  for (const std::string& param : job.params) w.text(param);
  return w.frame(kJob);
}

inline bool decode(std::string_view payload, Job& job) {
  Reader r(payload);
  uint64_t mode = 0;
  uint64_t readable = 0;
  r.number(mode);
  r.number(job.memory_budget_mib);
  r.number(job.cpu_seconds);
  r.number(job.max_result_bytes);
  r.number(readable);
  r.texts(job.labels);
  r.text(job.stylesheet_url);
  r.text(job.stylesheet);
  r.text(job.document_url);
  r.text(job.document);
  r.texts(job.params);
  job.mode = static_cast<Mode>(mode);
  job.readable = readable != 0;
  return r.ok() && (job.mode == Mode::markup || job.mode == Mode::korrin);
}

inline std::string encode(const Failure& failure) {
  Writer w;
  w.number(static_cast<uint64_t>(failure.stop));
  w.number(static_cast<uint64_t>(failure.stage));
  w.number(failure.signal);
  w.text(failure.text);
  return w.frame(kFailed);
}

inline bool decode(std::string_view payload, Failure& failure) {
  Reader r(payload);
  uint64_t stop = 0;
  uint64_t stage = 0;
  r.number(stop);
  r.number(stage);
  r.number(failure.signal);
  r.text(failure.text);
  if (!r.ok() || stop > static_cast<uint64_t>(Stop::crashed) || stage < 1 ||
      stage > static_cast<uint64_t>(Stage::serialise)) {
    return false;
  }
  failure.stop = static_cast<Stop>(stop);
  failure.stage = static_cast<Stage>(stage);
  return true;
}

// A plain relative entry name of a layout: no scheme, no absolute path, no
// way up, no fragment or query, and printable ASCII. Both sides check it.
inline bool is_entry_name(const char* uri) {
  if (uri == nullptr || uri[0] == '\0' || uri[0] == '/') return false;
  for (const char* p = uri; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x7F || c == ':' || c == '\\' || c == '?' || c == '#') return false;
  }
  std::string_view name(uri);
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

}  // namespace korrin_xslt_channel
