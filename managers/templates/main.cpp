// The Velmoranth Templates Manager: the components window over its kind.
#include "managers/manager_session.h"
#include "toolkit/app_frame.h"

void vel_init_application_configuration(VelAppConf& configuration) {
  configuration.application_id = "org.velmoranth.TemplatesManager";
  configuration.run = [](int, char**) {
    run_component_manager(*vel_component_kind_find("templates"));
  };
}

int main(int argc, char** argv) {
  return vel_main(argc, argv);
}
