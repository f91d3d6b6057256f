// What every test tool shares: one command-line parser and one printer, so
// that outside checks meet the same conventions in every tool.
//
// - Success exits 0. Any failure, a bad command line included, prints the
//   error text on standard output, exits 1 and leaves no output file.
// - Options are "--name value" or "--flag"; a repeatable option keeps the
//   order of the command line; the others may be given once.
// - Numbers print with '.' in every locale.
// - A dialog prints "dialog: TITLE<TAB>TEXT"; a question then takes the next
//   --answer LABEL and prints "answer: LABEL"; a question with no answer left
//   prints the reason and exits 1. A file dialog prints "file-dialog:
//   SUGGESTED-NAME", takes the next --file PATH (cancelled without one) and
//   prints "answer: PATH" or "answer: cancel". Printed texts are UTF-8 with
//   "\\" for a backslash, "\n" for a line feed and "\t" for a tab.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workspace.h"
#include "toolkit/file_dialog.h"
#include "toolkit/message.h"

namespace vel_tool {

struct OptionSpec {
  const char* name;  // without the leading "--"
  bool takes_value = true;
  bool required = false;
  bool repeatable = false;
  // Values that follow the option ("--allocation A B"); values() gives them
  // in order.
  int value_count = 1;
};

// The positional arguments and the options of one command, options in
// command-line order (a flag with an empty value).
struct CommandLine {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;

  bool has(std::string_view name) const;
  // The value of an option given at most once; nothing when it was left out.
  std::optional<std::string> value(std::string_view name) const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> values(std::string_view name) const;
};

struct Command {
  const char* name;
  int positional_count;  // -1: any number
  std::vector<OptionSpec> options;
  // After "Usage: TOOL ", e.g. "read FILE"; may run over several lines.
  const char* usage;
  std::function<bool(const CommandLine& line)> run;  // false with the error text
  // Nonzero: after the first positional_count arguments, any number of
  // groups of this many more ("ID KEEP EXPORT [ID KEEP EXPORT]...").
  int positional_group = 0;
};

struct Tool {
  const char* name;  // "objfile-tool"
  std::vector<Command> commands;
};

// Parses argv[2...] for the command; false with "Usage: TOOL USAGE" as the
// error text for an unknown, repeated or missing option or a wrong count of
// positional arguments.
bool parse_command_line(const Tool& tool, const Command& command, int argc, char** argv,
                        CommandLine& line);

// Finds the command named by argv[1], parses its command line and runs it
// inside the error guard; prints the error text on failure. Returns the exit
// status: 0 on success, else 1.
int run(const Tool& tool, int argc, char** argv);

// The shortest text that reads back as the same double, with '.' whatever the
// locale; integers without a fraction ("3", "-0.25", "1e+300").
std::string format_number(double value);

// The text as the printer writes it: "\\" for a backslash, "\n" for a line
// feed, "\t" for a tab; every other byte as it is.
std::string escape(std::string_view text);

// "KEY: VALUE" and a line feed on standard output, the value escaped.
void print_field(const char* key, std::string_view value);

// The workspace of a tool's workspace argument, opened as the programs open
// theirs, with every group of its settings loaded as the user session loads
// them; null with the error text, also when the settings cannot be read.
std::unique_ptr<VelWorkspace> open_workspace(const std::string& folder);

// The options a tool that may show dialogs takes, to add to its commands.
inline const OptionSpec kAnswerOption{"answer", true, false, true};
inline const OptionSpec kFileOption{"file", true, false, true};

// The printing message runner and file dialog runner: each prompt is printed
// on `out` and answered from the command line's --answer and --file values,
// taken in order. A question that finds no answer, or an answer that is none
// of its buttons, prints the reason and ends the process with status 1
// (`stop`; tests pass one that records instead).
class Prompter {
 public:
  explicit Prompter(const CommandLine& line, std::FILE* out = stdout);
  Prompter(std::vector<std::string> answers, std::vector<std::string> files,
           std::FILE* out = stdout);

  int run_message(const VelMessageRequest& request);
  VelFileDialogAnswer run_file_dialog(const VelFileDialogRequest& request);

  // Ends at once: no static destructor runs beneath the library frames that
  // asked the question.
  std::function<void()> stop = [] {
    std::fflush(nullptr);
    _exit(1);
  };

 private:
  std::vector<std::string> answers_;
  std::vector<std::string> files_;
  size_t next_answer_ = 0;
  size_t next_file_ = 0;
  std::FILE* out_;
};

}  // namespace vel_tool
