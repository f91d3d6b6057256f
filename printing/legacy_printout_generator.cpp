#include "printing/legacy_printout_generator.h"

#include "core/error.h"

bool vel_legacy_printout_generator_run(const std::string&,
                                       const VelLegacyPrintoutGeneratorParams&) {
  vel_error_set("The legacy printout generator is not built yet.");
  return false;
}
