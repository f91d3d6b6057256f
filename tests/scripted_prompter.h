// Answers the message runner's prompts from a script, in tests with or
// without a display. Each expected prompt names its kind, its text (whole, or
// a fragment the text contains) and the answer: a response, the label of one
// of the prompt's buttons, or nothing for its default (what Escape gives).
// Prompts must come in the scripted order. A prompt nobody expected fails the
// test with its text and gets its default; one expected but never asked fails
// the test when the prompter ends. Every prompt is kept, in order.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/message.h"

namespace vel_test {

class ScriptedPrompter {
 public:
  class Answer {
   public:
    Answer() = default;
    Answer(int response) : response_(response) {}            // NOLINT: implicit on purpose
    Answer(const char* label) : label_(label) {}             // NOLINT
    Answer(std::string label) : label_(std::move(label)) {}  // NOLINT

   private:
    friend class ScriptedPrompter;
    std::optional<int> response_;
    std::optional<std::string> label_;
  };

  // Installs itself as the message runner until it ends.
  ScriptedPrompter();
  ~ScriptedPrompter();
  ScriptedPrompter(const ScriptedPrompter&) = delete;
  ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

  ScriptedPrompter& expect(VelMessageKind kind, std::string text, Answer answer = {});
  ScriptedPrompter& expect_containing(VelMessageKind kind, std::string fragment,
                                      Answer answer = {});

  // True once every scripted prompt was asked.
  bool done() const { return expected_.empty(); }
  const std::vector<VelMessageRequest>& requests() const { return requests_; }

 private:
  struct Expected {
    VelMessageKind kind;
    std::string text;
    bool fragment;
    Answer answer;
  };

  int prompt(const VelMessageRequest& request);

  std::deque<Expected> expected_;
  std::vector<VelMessageRequest> requests_;
  VelMessageRunnerScope scope_;
};

// "error", "question", ... for failure messages.
const char* message_kind_name(VelMessageKind kind);

}  // namespace vel_test
