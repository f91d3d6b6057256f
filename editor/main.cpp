// The Velmoranth Editor: the frame runs the editing run of editor_start.
#include "editor/editor_start.h"
#include "toolkit/app_frame.h"

void vel_init_application_configuration(VelAppConf& configuration) {
  configuration.application_id = "org.velmoranth.Editor";
  configuration.run = run;
}

int main(int argc, char** argv) {
  return vel_main(argc, argv);
}
