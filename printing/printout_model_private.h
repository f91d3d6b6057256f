// The model half of the transformer, shared with its tests through
// printout_transformer.cpp only.
#pragma once

#include "core/layout.h"
#include "core/raii.h"
#include "printing/printout_transformer.h"

// Which `simple-data` the model gets: none (a custom stylesheet), the
// built-in logo and credit footer (no layout), or a simple layout's own.
enum class VelPrintoutSimpleData { none, built_in, layout };

// The model document; every view page registers its configuration in the
// renderer. Null with the error text.
VelXmlDocPtr vel_printout_model_build(const VelPrintoutTransformerParams& params,
                                      VelPrintoutSimpleData simple_data,
                                      VelPrintoutViewRenderer& renderer);
