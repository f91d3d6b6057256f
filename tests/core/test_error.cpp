/*
 * Checks the per-thread error text: setting it, putting context above it, the fixed sentences,
 * conversions from errno, GError, zip and cairo codes, line-count truncation, and the guard that
 * turns exceptions into an empty result. The text and the out-of-memory flag persist between calls
 * on a thread, so the fixture clears both before each test. Several cases raise the out-of-memory
 * flag first, to show that each setter lowers it again. The last test uses a worker thread to show
 * that the message, the flag and the file layer's last errno are kept apart for each thread.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/file_system.h"
#include "core/xml.h"

namespace {

// The whole text that an out-of-memory failure is turned into; any context appended above it is
// dropped, not kept.
const std::string kAdvice =
    "The program has run out of memory.\n\nSuggestion: Consider increasing memory by adding more "
    "RAM to the computer or by\nincreasing the amount of virtual memory on your system.\n\n"
    "Alternatively, it could be that you have too many things open/running on your\ncomputer "
    "simultaneously.";

class ErrorText : public ::testing::Test {
 protected:
  // Needed because the text left by one test would otherwise still be there in the next test on
  // the same thread.
  void SetUp() override { vel_error_clear(); }
};

TEST_F(ErrorText, EmptyUntilSetAndAppendPutsNewestContextFirst) {
  EXPECT_STREQ(vel_error_get(), "");
  vel_error_append("B");
  EXPECT_STREQ(vel_error_get(), "B");
  vel_error_append("C");
  // Appending puts the newest context first, with one blank line above the older text, so C after
  // B gives "C\n\nB".
  EXPECT_STREQ(vel_error_get(), "C\n\nB");
  vel_error_append_utf8_printf("%s %d", "D", 4);
  EXPECT_STREQ(vel_error_get(), "D 4\n\nC\n\nB");
  // A set replaces the whole text, including all context appended so far.
  vel_error_set("fresh");
  EXPECT_STREQ(vel_error_get(), "fresh");
}

TEST_F(ErrorText, PrintfMayTakeTheCurrentTextAsArgument) {
  vel_error_set("inner");
  // Both arguments point into the text that this call replaces, so the formatting has to read them
  // before the old text goes; the result shows it does.
  vel_error_set_utf8_printf("outer: %s (%s)", vel_error_get(), vel_error_get());
  EXPECT_STREQ(vel_error_get(), "outer: inner (inner)");
}

TEST_F(ErrorText, FixedSetters) {
  struct Case {
    void (*set)();
    const char* text;
  };
  const Case cases[] = {
      {vel_error_set_file_io_reading, "File I/O error when reading file."},
      {vel_error_set_file_io_reading_broken_file,
       "File I/O error when reading file: The file is broken."},
      {vel_error_set_file_io_writing, "File I/O error when writing to file."},
      {vel_error_set_not_enough_diskspace, "There is not enough disk space on this computer."},
      {vel_error_set_unknown, "An unknown program error has occured."},
  };
  for (const Case& c : cases) {
    // Raising the flag before each setter shows that every fixed setter lowers it again.
    vel_error_set_out_of_memory();
    c.set();
    EXPECT_STREQ(vel_error_get(), c.text);
    EXPECT_FALSE(vel_error_did_run_out_of_memory()) << c.text;
  }
}

TEST_F(ErrorText, OutOfMemoryBecomesAdviceAloneAndStays) {
  vel_error_set_out_of_memory();
  vel_error_append("Error when creating thumbnail for image picker.");
  EXPECT_TRUE(vel_error_did_run_out_of_memory());
  // Returns true and swaps the whole text, including the thumbnail context, for the advice; a
  // second call still returns true and leaves the advice as it is.
  EXPECT_TRUE(vel_error_make_more_informative_if_out_of_memory());
  EXPECT_EQ(vel_error_get(), kAdvice);
  EXPECT_TRUE(vel_error_make_more_informative_if_out_of_memory());
  EXPECT_EQ(vel_error_get(), kAdvice);

  // Any ordinary set lowers the flag, after which the call returns false and leaves the text
  // alone.
  vel_error_set("other");
  EXPECT_FALSE(vel_error_did_run_out_of_memory());
  EXPECT_FALSE(vel_error_make_more_informative_if_out_of_memory());
  EXPECT_STREQ(vel_error_get(), "other");

  // Puts the advice text in place and raises the flag in one step.
  vel_error_set_informative_out_of_memory();
  EXPECT_TRUE(vel_error_did_run_out_of_memory());
  EXPECT_EQ(vel_error_get(), kAdvice);
}

TEST_F(ErrorText, Converters) {
  vel_error_set_from_errno_value(ENOENT);
  // An errno value becomes "Error ", its number in decimal, ": " and GLib's description of it.
  EXPECT_EQ(std::string(vel_error_get()), "Error 2: " + std::string(g_strerror(ENOENT)));
  // Both the no-space and the quota errno give the disk-space sentence instead of the numbered
  // form.
  for (int e : {ENOSPC, EDQUOT}) {
    errno = e;
    vel_error_set_from_errno();
    EXPECT_STREQ(vel_error_get(), "There is not enough disk space on this computer.");
  }
  // The call takes ownership of the GError and frees it, so the test frees nothing; the text keeps
  // its code and message.
  vel_error_set_from_gerror_and_free(g_error_new_literal(G_FILE_ERROR, 7, "bad thing"));
  EXPECT_STREQ(vel_error_get(), "GError 7: bad thing");

  // A zip code gives the message on its own, with no number in front.
  vel_error_set_from_zip_error_code(ZIP_ER_NOENT);
  EXPECT_STREQ(vel_error_get(), "No such file");
}

TEST_F(ErrorText, CairoStatusTable) {
  struct Case {
    cairo_status_t status;
    const char* text;
    bool oom;
  };
  const Case cases[] = {
      {CAIRO_STATUS_NO_MEMORY, "The program has run out of memory.", true},
      {CAIRO_STATUS_READ_ERROR, "Error reading data.", false},
      {CAIRO_STATUS_WRITE_ERROR, "Error writing data.", false},
      {CAIRO_STATUS_FILE_NOT_FOUND, "File not found error.", false},
      {CAIRO_STATUS_PNG_ERROR, "PNG error.", false},
      {CAIRO_STATUS_TEMP_FILE_ERROR, "An internal error in the graphics subsystem occurred.",
       false},
  };
  // Only CAIRO_STATUS_NO_MEMORY raises the out-of-memory flag; every other status gets a sentence
  // of its own without it.
  for (const Case& c : cases) {
    vel_error_set_from_cairo_status(c.status);
    EXPECT_STREQ(vel_error_get(), c.text);
    EXPECT_EQ(vel_error_did_run_out_of_memory(), c.oom) << c.text;
  }
}

std::string lines(int n, bool trailing_newline) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    s += "line " + std::to_string(i);
    if (i < n || trailing_newline) s += "\n";
  }
  return s;
}

TEST_F(ErrorText, LineCountLimitBoundaries) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      // Twenty lines keep their first fifteen.
      {lines(20, false), lines(15, false) + "\n\n(Error message truncated.)"},
      // Fifteen lines without a final break stay whole.
      {lines(15, false), lines(15, false)},
      // A fifteenth break at the very end only loses that break.
      {lines(15, true), lines(15, false) + "\n\n(Error message truncated.)"},
      // Breaks directly before the cut go too, but never past the start.
      {"a\n\n\n" + lines(13, true),
       "a\n\n\n" + lines(12, false) + "\n\n(Error message truncated.)"},
      {std::string(15, '\n'), "\n\n(Error message truncated.)"},
  };
  for (const Case& c : cases) {
    vel_error_set(c.in);
    // With a limit of 15 the text is cut at the fifteenth newline, newlines right before the cut
    // go as well, and the note follows after a blank line; fifteen bare newlines therefore leave
    // only the note.
    vel_error_limit_line_count(15);
    EXPECT_EQ(vel_error_get(), c.out);
  }
  vel_error_clear();
  // An empty text has no newline to count and stays empty, with no note added.
  vel_error_limit_line_count(15);
  EXPECT_STREQ(vel_error_get(), "");
}

TEST_F(ErrorText, GuardTurnsEveryExceptionIntoTheTextAndAnEmptyResult) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    const char* text;
    bool out_of_memory;
  };
  const Case cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, "The program has run out of memory.", true},
      {"length_error", [] { throw std::length_error("x"); }, vel_error_message_unknown, false},
      {"not a std::exception", [] { throw 42; }, vel_error_message_unknown, false},
  };
  for (const Case& c : cases) {
    vel_error_set_out_of_memory();  // each case must set its own flag
    // The stale text shows that the guard overwrites the text rather than putting its sentence
    // above it.
    if (!c.out_of_memory) vel_error_set("stale");
    // Each guard wraps the same thrower in a callable with a different result type; on any
    // exception it returns that type's empty value: nullptr, nullopt or false.
    EXPECT_EQ(vel_error_guard([&]() -> std::unique_ptr<int> {
                c.thrower();
                return std::make_unique<int>(1);
              }),
              nullptr)
        << c.name;
    EXPECT_STREQ(vel_error_get(), c.text) << c.name;
    EXPECT_EQ(vel_error_did_run_out_of_memory(), c.out_of_memory) << c.name;
    EXPECT_EQ(vel_error_guard([&]() -> std::optional<std::string> {
                c.thrower();
                return "value";
              }),
              std::nullopt)
        << c.name;
    EXPECT_FALSE(vel_error_guard([&] {
      c.thrower();
      return true;
    })) << c.name;
  }
  vel_error_set("kept");
  // Without an exception the guard passes the callable's value through and leaves the text
  // untouched.
  EXPECT_EQ(vel_error_guard([] { return 7; }), 7);
  EXPECT_STREQ(vel_error_get(), "kept");
}

// A worker's failures stay with the worker: the main thread's message, its
// out-of-memory flag and the file layer's last error number are its own.
TEST_F(ErrorText, EachThreadHasItsOwnFailureState) {
  const std::string missing = "/nonexistent-velmoranth-folder/file";
  // Leaves ENOENT as the main thread's last file-layer errno; the end of the test checks that it
  // is still there.
  EXPECT_EQ(vel_fs_utils_open_file(missing, "rb"), nullptr);
  vel_error_set_out_of_memory();
  vel_error_append("Main thread context.");
  const std::string main_text = vel_error_get();

  std::string worker_initial = "unset";
  std::string worker_text;
  bool worker_out_of_memory = true;
  int worker_errno = 0;
  std::thread worker([&] {
    // A new thread starts with empty text and no flag, whatever the main thread set.
    worker_initial = vel_error_get();
    worker_out_of_memory = vel_error_did_run_out_of_memory();
    // A path below a regular file fails with ENOTDIR, so the worker's errno differs from the main
    // thread's ENOENT.
    EXPECT_EQ(vel_fs_utils_open_file("/dev/null/below-a-file", "rb"), nullptr);
    worker_errno = vel_fs_utils_get_last_errno();
    // Parsing /dev/null fails and sets the worker's text, so the context appended next lands above
    // that parse error.
    EXPECT_EQ(vel_xml_parse_file("/dev/null"), nullptr);
    vel_error_append("Worker context.");
    worker_text = vel_error_get();
  });
  worker.join();

  EXPECT_EQ(worker_initial, "");
  EXPECT_FALSE(worker_out_of_memory);
  EXPECT_EQ(worker_errno, ENOTDIR);
  EXPECT_EQ(worker_text.rfind("Worker context.\n\n", 0), 0u) << worker_text;
  // After the join, the main thread's text, flag and errno are still the ones it set before the
  // worker ran.
  EXPECT_EQ(vel_error_get(), main_text);
  EXPECT_TRUE(vel_error_did_run_out_of_memory());
  EXPECT_EQ(vel_fs_utils_get_last_errno(), ENOENT);
}

}  // namespace
