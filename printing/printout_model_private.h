// The model half of the transformer, shared with its tests through
// printout_transformer.cpp only, and its remark look-ups with the legacy
// printout generator, whose legends take their remarks the same way.
#pragma once

#include <functional>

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

// Each remark that the mark appearance's remark tags name and the report's
// remark list (vel_object_file_get_remark_list_for_report) describes, in tag
// order; codes the list does not describe are skipped, repeats are not.
void vel_printout_for_each_mark_remark(const VelRemarkList& report_remarks,
                                       const VelMarkAppearance& appearance,
                                       const std::function<void(const VelRemark&)>& visit);
// Every remark of the object file's codesets in codeset order, with whether
// it belongs to the first (primary) codeset.
void vel_printout_for_each_codeset_remark(
    const VelObjectFile& file, const std::function<void(const VelRemark&, bool primary)>& visit);
