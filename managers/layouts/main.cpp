// The Velmoranth Layouts Manager.
#include "managers/layouts/layouts_manager.h"
#include "toolkit/app_frame.h"

// Fills the configuration with the application id and layouts_manager::run as the function to run.
void vel_init_application_configuration(VelAppConf& configuration) {
  configuration.application_id = "org.velmoranth.LayoutsManager";
  configuration.run = layouts_manager::run;
}

int main(int argc, char** argv) {
  return vel_main(argc, argv);
}
