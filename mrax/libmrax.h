// Everything that a network and its loader need of the engine. Backends include mrax_kernel.h.
#pragma once

#include "mrax/mrax_access.h"     // IWYU pragma: export
#include "mrax/mrax_error.h"      // IWYU pragma: export
#include "mrax/mrax_ops.h"        // IWYU pragma: export
#include "mrax/mrax_report.h"     // IWYU pragma: export
#include "mrax/mrax_selection.h"  // IWYU pragma: export
#include "mrax/mrax_tensor.h"     // IWYU pragma: export
#include "mrax/mrax_transfer.h"   // IWYU pragma: export
#include "mrax/mrax_workspace.h"  // IWYU pragma: export
