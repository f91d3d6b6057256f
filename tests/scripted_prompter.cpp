/*
 * Each prompt the runner raises goes through the constructor's lambda to prompt(), which records
 * the request, takes the oldest scripted entry, checks kind and text against it, and picks the
 * reply: the scripted response, the response of the button with the scripted label, or the
 * request's default. Entries leave the queue as they are compared, matched or not, so the
 * destructor reports only entries no prompt reached.
 */
#include "tests/scripted_prompter.h"

#include <gtest/gtest.h>

#include <utility>

namespace vel_test {

// Returns "?" for any value outside the five listed kinds.
const char* message_kind_name(VelMessageKind kind) {
  switch (kind) {
    case VelMessageKind::message:
      return "message";
    case VelMessageKind::warning:
      return "warning";
    case VelMessageKind::error:
      return "error";
    case VelMessageKind::question:
      return "question";
    case VelMessageKind::warning_question:
      return "warning question";
  }
  return "?";
}

// scope_ is declared after expected_ and requests_, so it is built after them and destroyed before
// them, and prompt() only runs while both containers exist.
ScriptedPrompter::ScriptedPrompter()
    : scope_([this](const VelMessageRequest& request) { return prompt(request); }) {}

ScriptedPrompter::~ScriptedPrompter() {
  for (const Expected& e : expected_) {
    ADD_FAILURE() << "expected " << message_kind_name(e.kind) << " never came: " << e.text;
  }
}

ScriptedPrompter& ScriptedPrompter::expect(VelMessageKind kind, std::string text, Answer answer) {
  expected_.push_back({kind, std::move(text), false, std::move(answer)});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::expect_containing(VelMessageKind kind, std::string fragment,
                                                      Answer answer) {
  expected_.push_back({kind, std::move(fragment), true, std::move(answer)});
  return *this;
}

int ScriptedPrompter::prompt(const VelMessageRequest& request) {
  requests_.push_back(request);
  const std::string shown =
      std::string(message_kind_name(request.kind)) + " \"" + request.title + "\": " + request.text;
  if (expected_.empty()) {
    ADD_FAILURE() << "unexpected " << shown;
    return request.default_response;
  }
  // A mismatched entry is still consumed, so with script A then B, a prompt B fails against A and
  // the next prompt is compared with B.
  Expected e = std::move(expected_.front());
  expected_.pop_front();
  const bool text_matches =
      e.fragment ? request.text.find(e.text) != std::string::npos : request.text == e.text;
  if (request.kind != e.kind || !text_matches) {
    ADD_FAILURE() << "unexpected " << shown << "\nexpected " << message_kind_name(e.kind)
                  << (e.fragment ? " containing: " : ": ") << e.text;
    return request.default_response;
  }
  // A scripted response wins over a label; a label is matched against the buttons in order, and
  // the first equal label gives its response.
  if (e.answer.response_) return *e.answer.response_;
  if (e.answer.label_) {
    for (const VelMessageButton& button : request.buttons) {
      if (button.label == *e.answer.label_) return button.response;
    }
    ADD_FAILURE() << "no button \"" << *e.answer.label_ << "\" in " << shown;
  }
  return request.default_response;
}

}  // namespace vel_test
