/*
 * Names the backends and controls the lifetime of a workspace's registry, which the workspace owns
 * from registry_init until its deleter runs or a new registry replaces it.
 */
#include "mrax/mrax_registry.h"

#include <iterator>

#include "mrax/mrax_mem_pool.h"
#include "mrax/mrax_threadpool.h"
#include "mrax/mrax_workspace.h"

namespace MRAX {
namespace {

// By backend id.
constexpr const char* kBackendNames[] = {
    "null",          "cref",          "eigen",         "cblas",           "lowp",
    "acl_cl",        "acl_neon",      "ncnn",          "nnpack",          "hvx",
    "hvx_nhwc",      "cblas_nhwc",    "lowp_nhwc",     "lowp_directconv", "lowp_groupconv",
    "lowp_winograd", "cl_fp16",       "cl_fp32",       "cl_image16",      "tflite",
    "halide",        "halide_nhwc",   "cref_nhwc",     "int16bit",        "int16bit_nhwc",
    "qelc",          "qelc_nhwc",     "copt",          "copt_nhwc",       "qnnpack_nhwc",
    "qopt_nhwc",     "nnapi_nchw",    "nnapi_nhwc",    "nnapi_q8_nchw",   "nnapi_q8_nhwc",
    "nnlib_nhwc",    "nnlib_q8_nhwc", "lowp_ref_nchw", "lowp_ref_nhwc",   "cl_image32",
    "u16_ref",       "u16_ref_nhwc"};

}  // namespace

// The position in the table is the id, so 27 gives "copt" and 30 "qopt_nhwc"; an entry inserted in
// the middle would rename all later ids. Ids -1 and 42 both fall back to entry 0.
const char* get_backend_name(int32_t backend) {
  return kBackendNames[backend >= 0 && backend < std::ssize(kBackendNames) ? backend : 0];
}

// Defined here because the header only forward-declares the pool types, and destroying their
// unique_ptr members needs the complete types.
backend_registry::backend_registry() = default;
backend_registry::~backend_registry() = default;

// The returned pointer is borrowed; a second call destroys the previous registry with its kernels,
// selection and profiles.
backend_registry* registry_init(_workspace_* ws) {
  ws->registry.reset(new backend_registry);
  return ws->registry.get();
}

void registry_destroy(backend_registry* registry) { delete registry; }

void RegistryDeleter::operator()(backend_registry* registry) const { registry_destroy(registry); }

}  // namespace MRAX
