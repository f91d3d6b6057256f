// The error text. A failing function sets it and returns false or null; every
// caller that adds meaning puts its own sentence in front.
//
// Threads: each thread has its own error text and out-of-memory flag, as it
// has its own last error number in the file layer and its own captured XML
// messages. A worker reports its failure to the main thread by handing over
// a copy of vel_error_get(); it can never replace the main thread's message.
// Everything here may be called from any thread.
#pragma once

#include <cairo.h>
#include <glib.h>
#include <zip.h>

#include <cstdarg>
#include <new>
#include <string>
#include <type_traits>

extern const char* vel_error_message_unknown;

// The printf-formatted text of a va_list.
std::string vel_utf8_vprintf(const char* format, va_list args) G_GNUC_PRINTF(1, 0);

void vel_error_set(const char* text);
void vel_error_set(const std::string& text);
void vel_error_set_utf8_printf(const char* format, ...) G_GNUC_PRINTF(1, 2);
void vel_error_set_file_io_reading();
void vel_error_set_file_io_reading_broken_file();
void vel_error_set_file_io_writing();
void vel_error_set_not_enough_diskspace();
void vel_error_set_unknown();
void vel_error_set_out_of_memory();
void vel_error_set_informative_out_of_memory();
// From the current errno; a full disk or quota gives the disk-space sentence.
void vel_error_set_from_errno();
void vel_error_set_from_errno_value(int errno_value);
void vel_error_set_from_gerror_and_free(GError* error);
void vel_error_set_from_cairo_status(cairo_status_t status);
void vel_error_set_from_zip_error(zip_error_t* error);
void vel_error_set_from_zip_error_code(int code);

void vel_error_append(const char* text);
void vel_error_append(const std::string& text);
void vel_error_append_utf8_printf(const char* format, ...) G_GNUC_PRINTF(1, 2);
void vel_error_append_utf8_vprintf(const char* format, va_list args) G_GNUC_PRINTF(1, 0);

// The stored text itself, or "" when there is none; never null.
const char* vel_error_get();
void vel_error_clear();
bool vel_error_did_run_out_of_memory();
bool vel_error_make_more_informative_if_out_of_memory();
void vel_error_limit_line_count(int n);

// The one exception boundary of the library: runs f and turns an escaping
// exception into the error text and an empty result (false, null, nullopt),
// so that no exception leaves a library function.
template <class F>
auto vel_error_guard(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    vel_error_set_out_of_memory();
  } catch (...) {
    vel_error_set_unknown();
  }
  if constexpr (!std::is_void_v<decltype(f())>) return {};
}
