// The Velmoranth Organiser; everything else is in the object library.
#include "toolkit/app_frame.h"

int main(int argc, char** argv) {
  return vel_main(argc, argv);
}
