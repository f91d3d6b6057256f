/*
 * Keeps one error text per thread, together with a flag saying whether that text reports running
 * out of memory. Every setter replaces the text through store, while the append functions put a
 * new sentence in front of the stored one, separated by a blank line. vel_error_get reads the text
 * back. The translators turn errno values, GErrors, cairo statuses and libzip errors into
 * sentences. vel_error_limit_line_count shortens a long text, and the flag lets a caller swap the
 * short out-of-memory sentence for the longer advice.
 */
#include "core/error.h"

#include <cerrno>
#include <cstdio>
#include <optional>

const char* vel_error_message_unknown = "An unknown program error has occured.";

// Measures first with a null buffer and then formats for real. The copy is needed because the
// first vsnprintf uses up its va_list. A negative count, which means a bad format, gives an empty
// text.
std::string vel_utf8_vprintf(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // Example: "Error %d" with 5 measures 7, so the buffer holds 8, the extra byte taking the
  // terminator vsnprintf always writes; the resize then drops that byte.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

namespace {

// Per thread, so that a worker's failure never replaces the message the main
// thread is about to show.
thread_local std::optional<std::string> g_text;
// Every store sets this flag, but vel_error_append leaves it alone, so a sentence put in front of
// an out-of-memory text keeps it true.
thread_local bool g_out_of_memory = false;

constexpr const char* kOutOfMemory = "The program has run out of memory.";
constexpr const char* kNotEnoughDiskspace = "There is not enough disk space on this computer.";
constexpr const char* kInformativeOutOfMemory =
    "The program has run out of memory.\n\n"
    "Suggestion: Consider increasing memory by adding more RAM to the computer or by\n"
    "increasing the amount of virtual memory on your system.\n\n"
    "Alternatively, it could be that you have too many things open/running on your\n"
    "computer simultaneously.";

// Every setter goes through here: the new text is complete before the old one
// goes, so the current text may be an argument of the new one.
void store(std::string text, bool out_of_memory) {
  g_text = std::move(text);
  g_out_of_memory = out_of_memory;
}

}  // namespace

void vel_error_set(const char* text) {
  store(text != nullptr ? text : "", false);
}
void vel_error_set(const std::string& text) {
  store(text, false);
}

void vel_error_set_utf8_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vel_utf8_vprintf(format, args);
  va_end(args);
  store(std::move(text), false);
}

void vel_error_set_file_io_reading() {
  vel_error_set("File I/O error when reading file.");
}
void vel_error_set_file_io_reading_broken_file() {
  vel_error_set("File I/O error when reading file: The file is broken.");
}
void vel_error_set_file_io_writing() {
  vel_error_set("File I/O error when writing to file.");
}
void vel_error_set_not_enough_diskspace() {
  vel_error_set(kNotEnoughDiskspace);
}
void vel_error_set_unknown() {
  vel_error_set(vel_error_message_unknown);
}
void vel_error_set_out_of_memory() {
  store(kOutOfMemory, true);
}
void vel_error_set_informative_out_of_memory() {
  store(kInformativeOutOfMemory, true);
}

void vel_error_set_from_errno_value(int errno_value) {
  if (errno_value == ENOSPC || errno_value == EDQUOT) {
    vel_error_set_not_enough_diskspace();
    return;
  }
  // Other values give "Error 13: " followed by GLib's description of the number.
  vel_error_set_utf8_printf("Error %d: %s", errno_value, g_strerror(errno_value));
}

void vel_error_set_from_errno() {
  vel_error_set_from_errno_value(errno);
}

// Only a non-null error is freed here; a null one gives the unknown sentence.
void vel_error_set_from_gerror_and_free(GError* error) {
  if (error == nullptr) {
    vel_error_set_unknown();
    return;
  }
  vel_error_set_utf8_printf("GError %d: %s", error->code, error->message);
  g_error_free(error);
}

void vel_error_set_from_cairo_status(cairo_status_t status) {
  switch (status) {
    case CAIRO_STATUS_NO_MEMORY:
      vel_error_set_out_of_memory();
      return;
    case CAIRO_STATUS_READ_ERROR:
      vel_error_set("Error reading data.");
      return;
    case CAIRO_STATUS_WRITE_ERROR:
      vel_error_set("Error writing data.");
      return;
    case CAIRO_STATUS_FILE_NOT_FOUND:
      vel_error_set("File not found error.");
      return;
    case CAIRO_STATUS_PNG_ERROR:
      vel_error_set("PNG error.");
      return;
    default:
      vel_error_set("An internal error in the graphics subsystem occurred.");
      return;
  }
}

void vel_error_set_from_zip_error(zip_error_t* error) {
  // A null error, or one for which libzip has no text, falls back to the unknown sentence.
  const char* text = error != nullptr ? zip_error_strerror(error) : nullptr;
  vel_error_set(text != nullptr ? text : vel_error_message_unknown);
}

void vel_error_set_from_zip_error_code(int code) {
  // The stack error can be finished right after use, because store has already copied its text
  // into a std::string.
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  vel_error_set_from_zip_error(&error);
  zip_error_fini(&error);
}

// Example: setting "A" and then appending "B" leaves "B\n\nA". With no stored text, the appended
// one stands alone.
void vel_error_append(const char* text) {
  std::string t = text != nullptr ? text : "";
  if (g_text.has_value()) {
    g_text = t + "\n\n" + *g_text;
  } else {
    g_text = std::move(t);
  }
}
void vel_error_append(const std::string& text) {
  vel_error_append(text.c_str());
}

void vel_error_append_utf8_vprintf(const char* format, va_list args) {
  std::string text = vel_utf8_vprintf(format, args);
  vel_error_append(text.c_str());
}

void vel_error_append_utf8_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vel_error_append_utf8_vprintf(format, args);
  va_end(args);
}

const char* vel_error_get() {
  return g_text.has_value() ? g_text->c_str() : "";
}

void vel_error_clear() {
  g_text.reset();
  g_out_of_memory = false;
}

bool vel_error_did_run_out_of_memory() {
  return g_out_of_memory;
}

// Replaces the whole text, which drops any sentences that were appended in front of it.
bool vel_error_make_more_informative_if_out_of_memory() {
  if (!g_out_of_memory) return false;
  g_text = kInformativeOutOfMemory;
  return true;
}

// Cuts the text at its nth line break. Example: "a\nb\n\nc" with n 2 has breaks at 1 and 3, so the
// cut falls at 3 and the result is "a\nb" plus the notice. A text with fewer breaks, or an n below
// 1, stays unchanged.
void vel_error_limit_line_count(int n) {
  if (!g_text.has_value() || n < 1) return;
  const std::string& text = *g_text;
  size_t cut = std::string::npos;
  int found = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && ++found == n) {
      cut = i;
      break;
    }
  }
  if (cut == std::string::npos) return;
  while (cut > 0 && text[cut - 1] == '\n') --cut;
  // Line breaks just before the cut are dropped first, so exactly one blank line separates the
  // kept text from the notice.
  g_text = text.substr(0, cut) + "\n\n(Error message truncated.)";
}
