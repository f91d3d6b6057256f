/*
 * Checks the shared test-tool kit: the command-line parser against a demo tool's option specs,
 * run's exit status and printed error text, the Prompter's printed dialog lines with its answers
 * taken in order, and format_number under a decimal-comma locale. Each parser case puts the tool
 * name in front and turns its strings into an argv through argv_of, the same shape main receives,
 * so argv[1] is the command and parsing starts at argv[2]. Prompter tests print to a memory stream
 * and replace stop with a recorder, so a failed prompt is counted instead of ending the test
 * process.
 */
#include "tests/tools/tool_kit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/error.h"
#include "tests/test_support.h"

namespace {

using vel_tool::CommandLine;
using Options = std::vector<std::pair<std::string, std::string>>;

// The demo tool behind most cases: copy takes two positionals, a required --mode value, a
// repeatable --tag, a --quiet flag (takes_value false, so it is recorded with an empty value) and
// an optional --level. The fail command always fails. Its usage strings are the exact texts the
// usage checks below expect.
const vel_tool::Tool kTool = {
    "demo-tool",
    {
        {"copy",
         2,
         {{"mode", true, true}, {"tag", true, false, true}, {"quiet", false}, {"level"}},
         "copy IN OUT --mode M [--tag T ...] [--quiet] [--level L]",
         [](const CommandLine&) { return true; }},
        {"fail",
         0,
         {},
         "fail",
         [](const CommandLine&) {
           // The error text set here is what run prints, showing that a command's own failure text
           // reaches standard output unchanged.
           vel_error_set("It went wrong.");
           return false;
         }},
    },
};

// The pointers point into the strings' own buffers, so args must outlive argv and must not be
// resized while argv is in use.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  return argv;
}

// --size takes two values, so "--size 3 4" records two ("size", value) pairs, and positional_count
// -1 lets any count of positionals through, none included. With only one value left, the parser
// finds i + count >= argc and refuses. A second --size is refused because the option is not
// repeatable. No run function is needed because only the parser is called.
TEST(ToolKit, AnOptionMayTakeSeveralValuesAndACommandAnyNumberOfPositionals) {
  const vel_tool::Tool tool = {
      "demo-tool",
      {{"span", -1, {{"size", true, true, false, 2}}, "span --size W H STEP...", nullptr}},
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> positional;
    Options options;
  } cases[] = {
      {"two values, steps around them",
       {"span", "in", "--size", "3", "4", "out", "scroll"},
       true,
       {"in", "out", "scroll"},
       {{"size", "3"}, {"size", "4"}}},
      {"no positional at all",
       {"span", "--size", "3", "4"},
       true,
       {},
       {{"size", "3"}, {"size", "4"}}},
      {"the second value missing", {"span", "--size", "3"}, false, {}, {}},
      {"given twice", {"span", "--size", "3", "4", "--size", "5", "6"}, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    // argv[0] is the tool name, as for a real process, because the parser reads from argv[2] on.
    args.insert(args.begin(), "demo-tool");
    std::vector<char*> argv = argv_of(args);
    CommandLine line;
    ASSERT_EQ(vel_tool::parse_command_line(tool, tool.commands[0], static_cast<int>(argv.size()),
                                           argv.data(), line),
              c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(line.positional, c.positional);
    EXPECT_EQ(line.options, c.options);
    // values returns every pair of that name in order, so the two values of one --size come back
    // as one list.
    EXPECT_EQ(line.values("size"), (std::vector<std::string>{"3", "4"}));
  }
}

// Each failing case must leave exactly the one-line usage of copy as the error text, whatever went
// wrong. Values are taken by position: the argument after --mode is its value even when it starts
// with "--", and "-3" is read as the value of --level, not as an option.
TEST(ToolKit, ParsesOptionsInTheirOrderAndRefusesWhatTheCommandDoesNotTake) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> positional;
    Options options;
  };
  const Case cases[] = {
      {"required only", {"copy", "a", "b", "--mode", "x"}, true, {"a", "b"}, {{"mode", "x"}}},
      {"options anywhere, repeatable in order",
       {"copy", "--tag", "2", "a", "--quiet", "--mode", "x", "b", "--tag", "1", "--level", "-3"},
       true,
       {"a", "b"},
       {{"tag", "2"}, {"quiet", ""}, {"mode", "x"}, {"tag", "1"}, {"level", "-3"}}},
      {"a value that looks like an option",
       {"copy", "a", "b", "--mode", "--quiet"},
       true,
       {"a", "b"},
       {{"mode", "--quiet"}}},
      {"required option missing", {"copy", "a", "b", "--quiet"}, false, {}, {}},
      {"option given twice", {"copy", "a", "b", "--mode", "x", "--mode", "y"}, false, {}, {}},
      {"flag given twice", {"copy", "a", "b", "--mode", "x", "--quiet", "--quiet"}, false, {}, {}},
      {"unknown option", {"copy", "a", "b", "--mode", "x", "--fast", "1"}, false, {}, {}},
      {"value missing at the end", {"copy", "a", "b", "--mode"}, false, {}, {}},
      {"one positional too few", {"copy", "a", "--mode", "x"}, false, {}, {}},
      {"one positional too many", {"copy", "a", "b", "c", "--mode", "x"}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "demo-tool");
    std::vector<char*> argv = argv_of(args);
    CommandLine line;
    // Cleared so that a failing parse which set no text could not pass on an earlier case's text.
    vel_error_set("");
    ASSERT_EQ(vel_tool::parse_command_line(kTool, kTool.commands[0], static_cast<int>(argv.size()),
                                           argv.data(), line),
              c.ok);
    if (!c.ok) {
      EXPECT_STREQ(vel_error_get(),
                   "Usage: demo-tool copy IN OUT --mode M [--tag T ...] [--quiet] [--level L]");
      continue;
    }
    EXPECT_EQ(line.positional, c.positional);
    EXPECT_EQ(line.options, c.options);
  }

  // The accessors on a hand-made list: a flag is present with an empty value, which differs from
  // an absent option, for which value gives nullopt.
  CommandLine line;
  line.options = {{"tag", "2"}, {"quiet", ""}, {"tag", "1"}};
  EXPECT_EQ(line.values("tag"), (std::vector<std::string>{"2", "1"}));
  EXPECT_TRUE(line.has("quiet"));
  EXPECT_EQ(line.value("quiet"), "");
  EXPECT_FALSE(line.value("mode").has_value());
}

// Success prints nothing and exits 0. A bad command line for a known command prints that command's
// one usage line. An unknown command, or none at all (argc 1), prints every command's usage after
// "Usage:".
TEST(ToolKit, RunPrintsTheErrorTextAndExitsOneOnAnyFailure) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"copy", "a", "b", "--mode", "x"}, 0, ""},
      {{"fail"}, 1, "It went wrong.\n"},
      {{"copy", "a"},
       1,
       "Usage: demo-tool copy IN OUT --mode M [--tag T ...] [--quiet] [--level L]\n"},
      {{"move"},
       1,
       "Usage:\n  demo-tool copy IN OUT --mode M [--tag T ...] [--quiet] [--level L]\n"
       "  demo-tool fail\n"},
      {{},
       1,
       "Usage:\n  demo-tool copy IN OUT --mode M [--tag T ...] [--quiet] [--level L]\n"
       "  demo-tool fail\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "demo-tool");
    std::vector<char*> argv = argv_of(args);
    // run prints through printf on standard output, so the capture sees the error text.
    testing::internal::CaptureStdout();
    const int status = vel_tool::run(kTool, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(status, c.status);
  }
}

// What a prompter printed on its stream.
class PrompterTest : public testing::Test {
 protected:
  // open_memstream writes into a buffer it grows itself and sets buffer_ and size_ on each flush
  // and on close, which is why TearDown closes the stream before freeing the buffer.
  void SetUp() override { out_ = open_memstream(&buffer_, &size_); }
  void TearDown() override {
    std::fclose(out_);
    std::free(buffer_);
  }
  // The flush brings size_ up to date with everything printed so far.
  std::string printed() {
    std::fflush(out_);
    return std::string(buffer_, size_);
  }

  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* out_ = nullptr;
};

// A question with three buttons whose responses 2 and 3 differ from the default
// GTK_RESPONSE_CANCEL, so a returned value shows which button an answer picked.
VelMessageRequest question(std::string text) {
  VelMessageRequest request;
  request.kind = VelMessageKind::question;
  request.title = "Save changes?";
  request.text = std::move(text);
  request.buttons = {{"Cancel", GTK_RESPONSE_CANCEL}, {"Don't Save", 2}, {"Save", 3}};
  request.default_response = GTK_RESPONSE_CANCEL;
  return request;
}

// Only questions use up answers. The warning with its single Close button returns that button's
// response, and the error with no buttons returns its default response; neither prints an
// "answer:" line. The expected text shows the escaping: the path's backslashes are doubled, tab
// and line feed become \t and \n, and UTF-8 bytes pass unchanged. Empty titles take the kind's
// default: "Warning" for the message, "Question" for the warning question.
TEST_F(PrompterTest, QuestionsTakeTheAnswersInOrderAndMessagesTakeNone) {
  vel_tool::Prompter prompter({"Save", "Cancel", "Don't Save"}, {}, out_);
  // Any stop here fails the test, since every question has a fitting answer.
  prompter.stop = [] { FAIL() << "stopped"; };
  VelMessageRequest message;
  message.kind = VelMessageKind::warning;
  message.text = "The file \"C:\\temp\\a\tb\" is\nread-only: \xC3\xA9.";
  message.buttons = {{"Close", GTK_RESPONSE_CLOSE}};
  message.default_response = GTK_RESPONSE_CLOSE;

  EXPECT_EQ(prompter.run_message(question("First?")), 3);
  EXPECT_EQ(prompter.run_message(message), GTK_RESPONSE_CLOSE);
  EXPECT_EQ(prompter.run_message(question("Second?")), GTK_RESPONSE_CANCEL);
  message.kind = VelMessageKind::error;
  message.title = "Disk";
  message.buttons.clear();
  EXPECT_EQ(prompter.run_message(message), GTK_RESPONSE_CLOSE);
  VelMessageRequest warning = question("Third?");
  warning.kind = VelMessageKind::warning_question;
  warning.title = "";
  EXPECT_EQ(prompter.run_message(warning), 2);
  EXPECT_EQ(printed(),
            "dialog: Save changes?\tFirst?\n"
            "answer: Save\n"
            "dialog: Warning\tThe file \"C:\\\\temp\\\\a\\tb\" is\\nread-only: \xC3\xA9.\n"
            "dialog: Save changes?\tSecond?\n"
            "answer: Cancel\n"
            "dialog: Disk\tThe file \"C:\\\\temp\\\\a\\tb\" is\\nread-only: \xC3\xA9.\n"
            "dialog: Question\tThird?\n"
            "answer: Don't Save\n");
}

// The one answer "Yes" fits no button, so stop is called and the answer is still used up. The next
// question then finds no answer left and stops again. Both calls return after the recorded stop,
// so the test goes on.
TEST_F(PrompterTest, AQuestionWithoutAFittingAnswerStops) {
  int stops = 0;
  vel_tool::Prompter prompter({"Yes"}, {}, out_);
  prompter.stop = [&] { ++stops; };
  prompter.run_message(question("Keep?"));
  EXPECT_EQ(stops, 1);
  prompter.run_message(question("And now?"));
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(printed(),
            "dialog: Save changes?\tKeep?\n"
            "The answer \"Yes\" is none of the question's buttons: Cancel, Don't Save, Save.\n"
            "dialog: Save changes?\tAnd now?\n"
            "The question has no --answer left.\n");

  // The real stop ends the process with status 1.
  EXPECT_EXIT(
      {
        vel_tool::Prompter unanswered(std::vector<std::string>{}, {});
        unanswered.run_message(question("Keep?"));
      },
      testing::ExitedWithCode(1), "");
}

// The --answer and --file values come through parse_command_line and the CommandLine constructor,
// each list in command-line order. Two file dialogs take the two paths. The third, with none left,
// is cancelled with no file name and without a stop. The leftover answer "Yes" then fits none of
// the question's buttons, which gives the one stop.
TEST_F(PrompterTest, FileDialogsTakeTheFilesInOrderAndCancelWithoutOne) {
  std::vector<std::string> args = {"tool",     "x",   "--file", "/tmp/a b.vel",
                                   "--answer", "Yes", "--file", "/tmp/c\\d"};
  std::vector<char*> argv = argv_of(args);
  const vel_tool::Tool tool = {
      "tool", {{"x", 0, {vel_tool::kAnswerOption, vel_tool::kFileOption}, "x", nullptr}}};
  CommandLine line;
  ASSERT_TRUE(vel_tool::parse_command_line(tool, tool.commands[0], static_cast<int>(argv.size()),
                                           argv.data(), line));
  vel_tool::Prompter prompter(line, out_);
  int stops = 0;
  prompter.stop = [&] { ++stops; };
  VelFileDialogRequest request;
  request.kind = VelFileDialogKind::save;
  request.suggested_name = "Objekt \xC3\xA9.vel";
  std::vector<VelFileDialogAnswer> answers;
  // The same request each time; only the count of earlier calls decides which path is returned.
  for (int i = 0; i < 3; ++i) answers.push_back(prompter.run_file_dialog(request));
  EXPECT_TRUE(answers[0].accepted);
  EXPECT_EQ(answers[0].file_names, std::vector<std::string>{"/tmp/a b.vel"});
  EXPECT_EQ(answers[1].file_names, std::vector<std::string>{"/tmp/c\\d"});
  EXPECT_FALSE(answers[2].accepted);
  EXPECT_TRUE(answers[2].file_names.empty());
  EXPECT_EQ(prompter.run_message(question("Q")), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(stops, 1) << "the answer is none of the buttons";
  EXPECT_EQ(printed(),
            "file-dialog: Objekt \xC3\xA9.vel\nanswer: /tmp/a b.vel\n"
            "file-dialog: Objekt \xC3\xA9.vel\nanswer: /tmp/c\\\\d\n"
            "file-dialog: Objekt \xC3\xA9.vel\nanswer: cancel\n"
            "dialog: Save changes?\tQ\n"
            "The answer \"Yes\" is none of the question's buttons: Cancel, Don't Save, Save.\n");
}

class ToolKitNumbers : public vel_test::TempFolderTest {};

// localedef builds a decimal-comma locale inside the test's folder, and LOCPATH points setlocale
// at it. If localedef cannot build it, the test is skipped.
TEST_F(ToolKitNumbers, PrintWithAPointInEveryLocale) {
  // A locale with a decimal comma, made for this test.
  const std::string locales = path("locales");
  ASSERT_TRUE(vel_fs_utils_create_folder(locales));
  if (vel_test::run_tool("/usr/bin/localedef",
                         {"-i", "sv_SE", "-f", "UTF-8", locales + "/sv_SE.UTF-8"})
          .status != 0) {
    GTEST_SKIP() << "localedef could not make sv_SE.UTF-8";
  }
  vel_test::ScopedEnv locpath("LOCPATH", locales);
  // Copied, because the string setlocale returns may be overwritten by the next call.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "sv_SE.UTF-8"), nullptr);
  char comma[16];
  // Printed under the new locale, "0,5" proves that the comma is really in effect while
  // format_number runs.
  std::snprintf(comma, sizeof comma, "%.1f", 0.5);
  const std::vector<std::string> printed = {
      vel_tool::format_number(0.5),     vel_tool::format_number(-2.25),
      vel_tool::format_number(3),       vel_tool::format_number(-0.0),
      vel_tool::format_number(0.1),     vel_tool::format_number(1e300),
      vel_tool::format_number(72.0 / 7)};
  // The locale is restored before any expectation is checked.
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_STREQ(comma, "0,5") << "the locale has a decimal comma";
  // -0.0 prints as "0", and every other value prints as the shortest text that reads back the
  // same. For example, 72/7 gives 10.285714285714286, with a point and not the locale's comma.
  EXPECT_EQ(printed, (std::vector<std::string>{"0.5", "-2.25", "3", "0", "0.1", "1e+300",
                                               "10.285714285714286"}));
}

}  // namespace
