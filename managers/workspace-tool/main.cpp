// The Velmoranth Workspace Tool; every program's application menu starts it.
#include "managers/workspace-tool/workspace_tool.h"
#include "toolkit/app_frame.h"

void vel_init_application_configuration(VelAppConf& configuration) {
  configuration.application_id = "org.velmoranth.WorkspaceTool";
  configuration.run = workspace_tool::run;
  configuration.present = workspace_tool::present;
}

int main(int argc, char** argv) {
  return vel_main(argc, argv);
}
