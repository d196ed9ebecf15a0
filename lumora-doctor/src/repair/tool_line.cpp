/*
 * Wraps each repair tool so the console shows a live "running NAME" step for exactly as long as
 * its Call runs; every wrapper shares one ToolLine by reference, and that line holds at most one
 * step at a time.
 */
#include "lumora-doctor/src/repair/tool_line.h"

#include <string>

namespace lumora_doctor::repair {
namespace {

class ShownTool : public llm::Tool {
 public:
  ShownTool(std::unique_ptr<llm::Tool> tool, ToolLine& line) : tool_(std::move(tool)), line_(line) {}

  std::string name() const override { return tool_->name(); }
  llm::ToolSpec Definition(std::string_view prompt) const override { return tool_->Definition(prompt); }

  platform::Result<std::string> Call(std::string_view arguments) override {
    // Begin comes before the inner call and End after it; End does nothing when the tool already
    // ended the line to ask the person something.
    line_.Begin(tool_->name());
    platform::Result<std::string> result = tool_->Call(arguments);
    line_.End();
    return result;
  }

 private:
  std::unique_ptr<llm::Tool> tool_;
  ToolLine& line_;
};

}  // namespace

void ToolLine::Begin(std::string_view name) {
  step_.reset();
  // The name is one of the doctor's own tools: nothing outside to make visible.
  step_.emplace(console_.BeginStep("running " + std::string(name)));
}

std::vector<std::unique_ptr<llm::Tool>> ShowWhileRunning(std::vector<std::unique_ptr<llm::Tool>> tools,
                                                         ToolLine& line) {
  std::vector<std::unique_ptr<llm::Tool>> shown;
  shown.reserve(tools.size());
  // Each tool is moved out of `tools`, so the input vector is left holding empty pointers, and the
  // order of the tools is kept.
  for (std::unique_ptr<llm::Tool>& tool : tools) shown.push_back(std::make_unique<ShownTool>(std::move(tool), line));
  return shown;
}

}  // namespace lumora_doctor::repair
