// The float backends: id 27 computes in NCHW order, id 28 in NHWC order. They share one thread
// pool, which the first registration creates and the engine destroys.
#pragma once

namespace MRAX {

struct _workspace_;

void impl_copt_nchw_init(_workspace_* ws);
void impl_copt_nhwc_init(_workspace_* ws);

}  // namespace MRAX
