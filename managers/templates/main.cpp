// The Velmoranth Templates Manager.
#include "managers/templates/templates_manager.h"
#include "toolkit/app_frame.h"

void vel_init_application_configuration(VelAppConf& configuration) {
  configuration.application_id = "org.velmoranth.TemplatesManager";
  configuration.run = templates_manager::run;
}

int main(int argc, char** argv) {
  return vel_main(argc, argv);
}
