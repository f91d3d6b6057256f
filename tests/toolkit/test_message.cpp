// The message runner without a display: what each message function asks the
// runner, how answers come back, and the scripted prompter the tests use.
#include "toolkit/message.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "tests/scripted_prompter.h"

namespace {

using Kind = VelMessageKind;
using Buttons = std::vector<std::pair<std::string, int>>;

// Flattens the request's buttons into label and response pairs, so a whole button list can be
// compared in one EXPECT_EQ.
Buttons buttons_of(const VelMessageRequest& request) {
  Buttons out;
  for (const VelMessageButton& b : request.buttons) out.emplace_back(b.label, b.response);
  return out;
}

// Markup and printf characters reach the runner as typed.
constexpr const char* kText = "<b>x</b> & 100% <i>done";

TEST(MessageRunner, EveryKindReachesTheRunnerWithItsExactRequest) {
  struct Case {
    const char* name;
    std::function<void(VelWindowStack*)> call;
    Kind kind;
    const char* title;
    std::string text;
    Buttons buttons;
    int default_response;
  };
  // Expected button sets; in a yes/no question No comes first and Yes second.
  const Buttons ok = {{"OK", GTK_RESPONSE_OK}};
  const Buttons close = {{"Close", GTK_RESPONSE_CLOSE}};
  const Buttons no_yes = {{"No", GTK_RESPONSE_NO}, {"Yes", GTK_RESPONSE_YES}};
  // For the printf variants, the expected text is the formatted result; for example, "%d %s" with
  // 3 and kText gives "3 " followed by kText.
  const Case cases[] = {
      {"message", [](VelWindowStack* s) { vel_message_show(s, kText); }, Kind::message, "Message",
       kText, ok, GTK_RESPONSE_OK},
      {"message printf", [](VelWindowStack* s) { vel_message_show_utf8_printf(s, "%s!", kText); },
       Kind::message, "Message", std::string(kText) + "!", ok, GTK_RESPONSE_OK},
      {"warning", [](VelWindowStack* s) { vel_message_show_warning(s, kText); }, Kind::warning,
       "Warning", kText, close, GTK_RESPONSE_CLOSE},
      {"warning printf",
       [](VelWindowStack* s) { vel_message_show_warning_utf8_printf(s, "%d %s", 3, kText); },
       Kind::warning, "Warning", std::string("3 ") + kText, close, GTK_RESPONSE_CLOSE},
      {"error", [](VelWindowStack* s) { vel_message_show_error(s, kText); }, Kind::error, "Error",
       kText, close, GTK_RESPONSE_CLOSE},
      {"error printf",
       [](VelWindowStack* s) { vel_message_show_error_utf8_printf(s, "%s", kText); }, Kind::error,
       "Error", kText, close, GTK_RESPONSE_CLOSE},
      {"unknown error", [](VelWindowStack* s) { vel_message_show_unknown_error(s); }, Kind::error,
       "Error", "An unknown program error has occured.", close, GTK_RESPONSE_CLOSE},
      {"question, default no",
       [](VelWindowStack* s) { vel_message_ask_yes_no_question(s, false, false, kText); },
       Kind::question, "Question", kText, no_yes, GTK_RESPONSE_NO},
      {"question, default yes",
       [](VelWindowStack* s) { vel_message_ask_yes_no_question(s, true, false, kText); },
       Kind::question, "Question", kText, no_yes, GTK_RESPONSE_YES},
      {"question with warning icon, printf",
       [](VelWindowStack* s) {
         vel_message_ask_yes_no_question_utf8_printf(s, false, true, "%s?", kText);
       },
       Kind::warning_question, "Question", std::string(kText) + "?", no_yes, GTK_RESPONSE_NO},
      {"custom question",
       [](VelWindowStack* s) {
         vel_message_ask(s, "Replace file", kText,
                         {{"Keep both", 7}, {"Replace", 8}, {"Cancel", GTK_RESPONSE_CANCEL}},
                         GTK_RESPONSE_CANCEL);
       },
       Kind::question, "Replace file", kText,
       Buttons{{"Keep both", 7}, {"Replace", 8}, {"Cancel", GTK_RESPONSE_CANCEL}},
       GTK_RESPONSE_CANCEL},
      {"custom question, no title",
       [](VelWindowStack* s) {
         vel_message_ask(s, nullptr, kText, {{"Go", 1}}, 2);
       },
       Kind::question, "Question", kText, Buttons{{"Go", 1}}, 2},
  };
  // No display is needed for a stack that only parents messages.
  VelWindowStackPtr stack = vel_window_stack_new();
  // Every case runs twice, once with no stack and once with a real one, and the request must carry
  // exactly the stack it was called with.
  for (VelWindowStack* s : {static_cast<VelWindowStack*>(nullptr), stack.get()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (s != nullptr ? ", on a stack" : ", no stack"));
      std::vector<VelMessageRequest> seen;
      // The recording runner answers with the default response, as if the dialog had been closed.
      // The scope puts the previous runner back at the end of each iteration.
      VelMessageRunnerScope recording([&](const VelMessageRequest& request) {
        seen.push_back(request);
        return request.default_response;
      });
      c.call(s);
      // Stops this case if the function reached the runner zero times or more than once.
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].kind, c.kind);
      EXPECT_EQ(seen[0].title, c.title);
      EXPECT_EQ(seen[0].text, c.text);
      EXPECT_EQ(buttons_of(seen[0]), c.buttons);
      EXPECT_EQ(seen[0].default_response, c.default_response);
      EXPECT_EQ(seen[0].window_stack, s);
    }
  }
}

TEST(MessageRunner, AnswersComeBackFromTheRunner) {
  struct Case {
    int answer;
    bool default_answer;
    bool yes;
  };
  // The runner gives a button's response, or the default when closed otherwise.
  for (const Case& c : {Case{GTK_RESPONSE_YES, false, true}, Case{GTK_RESPONSE_NO, true, false},
                        Case{GTK_RESPONSE_YES, true, true}}) {
    VelMessageRunnerScope runner([&](const VelMessageRequest&) { return c.answer; });
    EXPECT_EQ(vel_message_ask_yes_no_question(nullptr, c.default_answer, false, "Go on?"), c.yes);
  }
  // This runner always picks the second button, so the ask returns its response 5 and not the
  // default 6.
  VelMessageRunnerScope runner(
      [](const VelMessageRequest& request) { return request.buttons.at(1).response; });
  EXPECT_EQ(vel_message_ask(nullptr, "T", "x", {{"A", 4}, {"B", 5}}, 6), 5);
}

TEST(MessageRunner, ScopesRestoreThePreviousRunner) {
  std::vector<std::string> log;
  // Builds a runner that logs its name together with the request text and always returns 0.
  auto runner = [&](const char* name) {
    return [&log, name](const VelMessageRequest& request) {
      log.push_back(std::string(name) + ": " + request.text);
      return 0;
    };
  };
  {
    VelMessageRunnerScope outer(runner("outer"));
    vel_message_show(nullptr, "1");
    {
      VelMessageRunnerScope inner(runner("inner"));
      vel_message_show(nullptr, "2");
    }
    vel_message_show(nullptr, "3");
    // The previous one comes back from the setter too.
    VelMessageRunner previous = vel_message_set_runner(nullptr);
    ASSERT_TRUE(previous);
    previous(VelMessageRequest{Kind::message, "", "4", {}, 0, nullptr});
    vel_message_set_runner(std::move(previous));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"outer: 1", "inner: 2", "outer: 3", "outer: 4"}));
  // Once outer is gone, no test runner remains, so the setter's returned value is empty.
  EXPECT_FALSE(vel_message_set_runner(nullptr)) << "the real runner is back";
}

// The prompter answers in scripted order. It picks the "Yes" button by label, then the NO response
// directly, then the default answer (yes) for "Go on?", then nothing for the error, and finally
// the "Second" button, whose response is 2.
TEST(ScriptedPrompter, AnswersByLabelOrResponseOrDefaultInTheScriptedOrder) {
  vel_test::ScriptedPrompter prompter;
  // expect_containing matches a substring of the text, such as "locked" in "The file is locked."
  prompter.expect(Kind::question, "Save the changes?", "Yes")
      .expect_containing(Kind::warning_question, "locked", GTK_RESPONSE_NO)
      .expect(Kind::question, "Go on?")
      .expect_containing(Kind::error, "disk")
      .expect(Kind::question, "Which one?", "Second");
  EXPECT_TRUE(vel_message_ask_yes_no_question(nullptr, false, false, "Save the changes?"));
  EXPECT_FALSE(vel_message_ask_yes_no_question(nullptr, true, true, "The file is locked."));
  EXPECT_TRUE(vel_message_ask_yes_no_question(nullptr, true, false, "Go on?"));
  vel_message_show_error(nullptr, "The disk is full.");
  // One scripted step is still pending, so done stays false until the last prompt is consumed.
  EXPECT_FALSE(prompter.done());
  EXPECT_EQ(vel_message_ask(nullptr, nullptr, "Which one?", {{"First", 1}, {"Second", 2}}, 0), 2);
  EXPECT_TRUE(prompter.done());
  EXPECT_EQ(prompter.requests().size(), 5u);
}

// EXPECT_NONFATAL_FAILURE checks that the block reports a failure containing the given text. These
// cover a prompt nobody scripted, a text mismatch, an answer label the prompt lacks, and a
// scripted prompt still unmet when the prompter is destroyed.
TEST(ScriptedPrompter, FailsWithThePromptsTextWhenUnexpectedOrNeverAsked) {
  EXPECT_NONFATAL_FAILURE(
      {
        vel_test::ScriptedPrompter prompter;
        vel_message_show_warning(nullptr, "Nobody expects this.");
      },
      "unexpected warning \"Warning\": Nobody expects this.");
  EXPECT_NONFATAL_FAILURE(
      {
        vel_test::ScriptedPrompter prompter;
        prompter.expect(Kind::error, "The disk is full.");
        vel_message_show_error(nullptr, "Another text.");
      },
      "expected error: The disk is full.");
  EXPECT_NONFATAL_FAILURE(
      {
        vel_test::ScriptedPrompter prompter;
        prompter.expect(Kind::question, "Go on?", "Maybe");
        vel_message_ask_yes_no_question(nullptr, false, false, "Go on?");
      },
      "no button \"Maybe\"");
  EXPECT_NONFATAL_FAILURE(
      {
        vel_test::ScriptedPrompter prompter;
        prompter.expect(Kind::question, "Never asked?");
      },
      "expected question never came: Never asked?");
  // The setter returns empty only if no prompter runner is still installed after all four blocks.
  EXPECT_FALSE(vel_message_set_runner(nullptr)) << "each prompter put the real runner back";
}

}  // namespace
