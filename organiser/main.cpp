// The Velmoranth Organiser: the frame runs the session of organiser_app.
#include "organiser/organiser_app.h"
#include "toolkit/app_frame.h"

void vel_init_application_configuration(VelAppConf& configuration) {
  configuration.application_id = "org.velmoranth.Organiser";
  configuration.run = run;
  configuration.present = present;
}

int main(int argc, char** argv) {
  return vel_main(argc, argv);
}
