// The Velmoranth Remark Codesets Manager.
#include "managers/codesets/codesets_manager.h"
#include "toolkit/app_frame.h"

// Fills the configuration with the application's identifier and the codesets manager's run
// function.
void vel_init_application_configuration(VelAppConf& configuration) {
  configuration.application_id = "org.velmoranth.CodesetsManager";
  configuration.run = codesets_manager::run;
}

int main(int argc, char** argv) {
  return vel_main(argc, argv);
}
