// The op types and the one signature that each one's dispatcher and kernels share. The arguments
// are named and explained with the dispatchers, in mrax_ops.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "mrax/mrax_params.h"
#include "mrax/mrax_tensor.h"

namespace MRAX {

enum class OpType : uint8_t {
  kData,
  kConv,
  kBatchnorm,
  kScale,
  kRelu,
  kMaxpooling,
  kEsum,
  kInterp,
  kSoftmax,
  kConcat,
  kPrelu,
  kPower,
  kPadding,
  kDeconv,
  kUpsampling,
  kAvgpooling,
  kLeakyRelu,
  kElu,
  kReorg,
  kInnerproduct,
  kNolinearMap,
  kEmul,
  kReshape,
  kMul,
  kRcnnProposal,
  kMaskPostprocessor,
  kReluma,
  kDepth2space,
  kTensorflowSplit,
  kPad,
  kShufflechannel,
  kSpace2depth,
  kSwish,
  kLrn,
};
inline constexpr size_t kOpTypeCount = 34;

namespace detail {

using One = _vtensor_*;
using Many = const TensorList*;

template <typename In, typename Out, typename... Args>
using Layer = int32_t (*)(const char* name, _workspace_* ws, In in, Out out, Args... args);

using KernelSignatures =
    std::tuple<Layer<One, One, One, float>,                         // data
               Layer<One, One, One, One, const conv_param*>,        // conv
               Layer<One, One, One, One>,                           // batchnorm
               Layer<One, One, One, One>,                           // scale
               Layer<One, One>,                                     // relu
               Layer<One, One, One, const pool_param*>,             // maxpooling
               Layer<Many, One>,                                    // esum
               Layer<One, One, const interp_param*>,                // interp
               Layer<One, One>,                                     // softmax
               Layer<Many, One>,                                    // concat
               Layer<One, One, One>,                                // prelu
               Layer<One, One, const power_param*>,                 // power
               Layer<One, One>,                                     // padding
               Layer<One, One, One, One, const conv_param*>,        // deconv
               Layer<One, One, One>,                                // upsampling
               Layer<One, One, pool_param*>,                        // avgpooling
               Layer<One, One, float>,                              // leaky_relu
               Layer<One, One, float>,                              // elu
               Layer<One, One, int32_t, int32_t>,                   // reorg
               Layer<One, One, One, One>,                           // innerproduct
               Layer<One, One, const char*, One>,                   // nolinear_map
               Layer<Many, One>,                                    // emul
               Layer<One, One>,                                     // reshape
               Layer<Many, One>,                                    // mul
               Layer<Many, Many, const rcnn_proposal_param*>,       // rcnn_proposal
               Layer<Many, Many, const mask_postprocessor_param*>,  // mask_postprocessor
               Layer<One, One, float>,                              // reluma
               Layer<One, One, const depth2space_param*>,           // depth2space
               Layer<One, Many, int32_t>,                           // tensorflow_split
               Layer<One, One, const pad_param*>,                   // pad
               Layer<One, One, int32_t>,                            // shufflechannel
               Layer<One, One, const space2depth_param*>,           // space2depth
               Layer<One, One>,                                     // swish
               Layer<One, One, const lrn_param*>>;                  // lrn
static_assert(std::tuple_size_v<KernelSignatures> == kOpTypeCount);

}  // namespace detail

// One backend's implementation of an op. It returns 0 or a negative error code.
template <OpType kOp>
using kernel_fn = std::tuple_element_t<static_cast<size_t>(kOp), detail::KernelSignatures>;

// Declares kernels of an op: `kernel_decl<OpType::kRelu> copt_ops_relu_nchw, copt_ops_relu_nhwc;`.
template <OpType kOp>
using kernel_decl = std::remove_pointer_t<kernel_fn<kOp>>;

}  // namespace MRAX
