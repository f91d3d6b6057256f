/*
 * Implements the kit declared in tool_kit.h. parse_command_line turns argv[2...] into positionals
 * and ordered option pairs, checked against a Command's OptionSpecs. run picks the command named
 * by argv[1], parses its arguments and runs it, then turns the result into an exit status and
 * prints the error text on failure. The printers share escape, and each Prompter keeps two cursors
 * into its answer and file lists that only move forward, one value per prompt.
 */
#include "tests/tools/tool_kit.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/file_system.h"
#include "core/settings.h"

namespace vel_tool {

namespace {

// Linear search by name; null when the command does not take the option, which the parser treats
// as a usage error.
const OptionSpec* find_option(const Command& command, std::string_view name) {
  for (const OptionSpec& option : command.options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// Returns false so that each failing check can be a single return statement.
bool usage_error(const Tool& tool, const Command& command) {
  vel_error_set_utf8_printf("Usage: %s %s", tool.name, command.usage);
  return false;
}

// The title the dialog of that kind shows when the request names none.
const char* default_title(VelMessageKind kind) {
  switch (kind) {
    case VelMessageKind::message:
      return "Message";
    case VelMessageKind::warning:
      return "Warning";
    case VelMessageKind::error:
      return "Error";
    case VelMessageKind::question:
    case VelMessageKind::warning_question:
      break;
  }
  // Reached by both question kinds.
  return "Question";
}

}  // namespace

bool CommandLine::has(std::string_view name) const {
  for (const auto& option : options) {
    if (option.first == name) return true;
  }
  return false;
}

// The first pair of that name: a flag gives an empty string, an absent option gives nothing.
std::optional<std::string> CommandLine::value(std::string_view name) const {
  for (const auto& option : options) {
    if (option.first == name) return option.second;
  }
  return std::nullopt;
}

std::vector<std::string> CommandLine::values(std::string_view name) const {
  std::vector<std::string> found;
  for (const auto& option : options) {
    if (option.first == name) found.push_back(option.second);
  }
  return found;
}

bool parse_command_line(const Tool& tool, const Command& command, int argc, char** argv,
                        CommandLine& line) {
  // Cleared first so a reused line keeps nothing from an earlier parse.
  line = {};
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Only a leading "--" marks an option, so "-3" or "-" is a positional.
    if (arg.substr(0, 2) != "--") {
      line.positional.emplace_back(arg);
      continue;
    }
    const std::string name(arg.substr(2));
    const OptionSpec* option = find_option(command, name);
    // A flag consumes no argument, while an option with value_count 2 consumes the next two.
    const int count = option != nullptr && option->takes_value ? option->value_count : 0;
    // The bound check refuses values that would run past the end: with argc 6 and --mode at i 5, 5
    // + 1 >= 6 fails. has() runs before this occurrence's pairs are added, so only an earlier
    // occurrence counts as a repeat.
    if (option == nullptr || (!option->repeatable && line.has(name)) || i + count >= argc) {
      return usage_error(tool, command);
    }
    // A flag is recorded with an empty value so that has() finds it.
    if (count == 0) line.options.emplace_back(name, "");
    // ++i moves the outer loop past the values, so a value is never read again as an option or a
    // positional.
    for (int k = 0; k < count; ++k) line.options.emplace_back(name, argv[++i]);
  }
  for (const OptionSpec& option : command.options) {
    if (option.required && !line.has(option.name)) return usage_error(tool, command);
  }
  if (command.positional_count >= 0) {
    const int count = static_cast<int>(line.positional.size());
    const int extra = count - command.positional_count;
    // With positional_count 1 and positional_group 3, four positionals give extra 3 and pass, five
    // give extra 4 and fail, and fewer than the count always fail.
    const bool counted = command.positional_group > 0
                             ? extra >= 0 && extra % command.positional_group == 0
                             : extra == 0;
    if (!counted) return usage_error(tool, command);
  }
  return true;
}

int run(const Tool& tool, int argc, char** argv) {
  const Command* command = nullptr;
  for (const Command& c : tool.commands) {
    // There is no break, so if two commands shared a name the last one would win. An argc below 2
    // leaves command null.
    if (argc >= 2 && std::strcmp(argv[1], c.name) == 0) command = &c;
  }
  bool ok = false;
  if (command == nullptr) {
    std::string usage = "Usage:";
    for (const Command& c : tool.commands) {
      usage += std::string("\n  ") + tool.name + " " + c.usage;
    }
    vel_error_set(usage);
  } else {
    ok = vel_error_guard([&] {
      CommandLine line;
      return parse_command_line(tool, *command, argc, argv, line) && command->run(line);
    });
  }
  if (ok) return 0;
  std::printf("%s\n", vel_error_get());
  return 1;
}

std::string format_number(double value) {
  if (value == 0) return "0";  // also for -0
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the bytes, so an inserted backslash is never escaped a second time. UTF-8
  // sequences pass through byte by byte unchanged.
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

void print_field(const char* key, std::string_view value) {
  std::printf("%s: %s\n", key, escape(value).c_str());
}

std::unique_ptr<VelWorkspace> open_workspace(const std::string& folder) {
  std::unique_ptr<VelWorkspace> workspace = vel_workspace_open_folder(folder);
  // The "does not exist" text is set only when the path is missing or is not a folder; otherwise
  // the error text is left as it was.
  if (!workspace) {
    VelFsInfo info;
    if (!vel_fs_utils_get_info(folder, info) || info.is_folder == 0) {
      vel_error_set_utf8_printf("The workspace folder \"%s\" does not exist.", folder.c_str());
    }
    return nullptr;
  }
  if (!vel_settings_load(*workspace->settings, VEL_SETTINGS_GROUP_ALL)) {
    // Appended, so that any text the settings loader left stays in front.
    vel_error_append("Something went wrong when reading your personal settings.");
    return nullptr;
  }
  return workspace;
}

Prompter::Prompter(const CommandLine& line, std::FILE* out)
    : Prompter(line.values(kAnswerOption.name), line.values(kFileOption.name), out) {}

Prompter::Prompter(std::vector<std::string> answers, std::vector<std::string> files, std::FILE* out)
    : answers_(std::move(answers)), files_(std::move(files)), out_(out) {}

int Prompter::run_message(const VelMessageRequest& request) {
  const std::string title = request.title.empty() ? default_title(request.kind) : request.title;
  std::fprintf(out_, "dialog: %s\t%s\n", escape(title).c_str(), escape(request.text).c_str());
  // Message kinds use no answer and never stop: a single button gives its response, and no button
  // or several give the default.
  if (request.kind != VelMessageKind::question &&
      request.kind != VelMessageKind::warning_question) {
    // A message is only acknowledged.
    std::fflush(out_);
    return request.buttons.size() == 1 ? request.buttons.front().response
                                       : request.default_response;
  }
  // If stop returns, as a recording stop does, the caller gets the default response.
  if (next_answer_ >= answers_.size()) {
    std::fprintf(out_, "The question has no --answer left.\n");
    stop();
    return request.default_response;
  }
  // The answer is used up even when it fits no button, so the next question takes the one after
  // it.
  const std::string& answer = answers_[next_answer_++];
  std::string labels;
  for (const VelMessageButton& button : request.buttons) {
    if (button.label == answer) {
      std::fprintf(out_, "answer: %s\n", escape(answer).c_str());
      std::fflush(out_);
      return button.response;
    }
    // The gathered labels are printed only when no button matched, and by then they hold every
    // label, comma-separated.
    labels += (labels.empty() ? "" : ", ") + escape(button.label);
  }
  std::fprintf(out_, "The answer \"%s\" is none of the question's buttons: %s.\n",
               escape(answer).c_str(), labels.c_str());
  stop();
  return request.default_response;
}

VelFileDialogAnswer Prompter::run_file_dialog(const VelFileDialogRequest& request) {
  std::fprintf(out_, "file-dialog: %s\n", escape(request.suggested_name).c_str());
  VelFileDialogAnswer answer;
  // Running out of files cancels quietly, unlike questions, which stop.
  if (next_file_ < files_.size()) {
    answer.accepted = true;
    answer.file_names.push_back(files_[next_file_++]);
    std::fprintf(out_, "answer: %s\n", escape(answer.file_names.back()).c_str());
  } else {
    std::fprintf(out_, "answer: cancel\n");
  }
  std::fflush(out_);
  return answer;
}

}  // namespace vel_tool
