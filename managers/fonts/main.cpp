// The Velmoranth Fonts Manager.
#include "managers/fonts/fonts_manager.h"
#include "toolkit/app_frame.h"

// Sets this manager's application id and fonts_manager::run as the function the frame runs.
void vel_init_application_configuration(VelAppConf& configuration) {
  configuration.application_id = "org.velmoranth.FontsManager";
  configuration.run = fonts_manager::run;
}

int main(int argc, char** argv) {
  return vel_main(argc, argv);
}
