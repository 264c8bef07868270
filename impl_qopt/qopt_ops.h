// The registered kernels of the uint8 backend, convolution aside. Each has the signature of its
// op's dispatcher, and mrax/mrax_ops.h explains the arguments.
#pragma once

#include "mrax/mrax_op_types.h"

namespace MRAX {

// Declares functions by naming a function type for each operator instead of spelling out
// parameters. A definition whose parameters differ from that type is a separate overload, and the
// function declared here then stays undefined until the linker misses it.
kernel_decl<OpType::kData> qopt_ops_data_nhwc;
kernel_decl<OpType::kBatchnorm> qopt_ops_batchnorm_nhwc;
kernel_decl<OpType::kScale> qopt_ops_scale_nhwc;
kernel_decl<OpType::kRelu> qopt_ops_relu_nhwc;
kernel_decl<OpType::kMaxpooling> qopt_ops_maxpooling_nhwc;
kernel_decl<OpType::kEsum> qopt_ops_esum_nhwc;
kernel_decl<OpType::kInterp> qopt_ops_interp_nhwc;
kernel_decl<OpType::kSoftmax> qopt_ops_softmax_nhwc;
kernel_decl<OpType::kConcat> qopt_ops_concat_nhwc;
kernel_decl<OpType::kPrelu> qopt_ops_prelu_nhwc;
// Refuses an exponent other than 1.
kernel_decl<OpType::kPower> qopt_ops_power_nhwc;
kernel_decl<OpType::kPadding> qopt_ops_padding_nhwc;
kernel_decl<OpType::kUpsampling> qopt_ops_upsampling_nhwc;
kernel_decl<OpType::kAvgpooling> qopt_ops_avgpooling_nhwc;
kernel_decl<OpType::kLeakyRelu> qopt_ops_leaky_relu_nhwc;
kernel_decl<OpType::kInnerproduct> qopt_ops_innerproduct_nhwc;
kernel_decl<OpType::kNolinearMap> qopt_ops_nolinear_map_nhwc;
// Takes exactly two inputs; the mul kernel forwards to it when the shapes are equal.
kernel_decl<OpType::kEmul> qopt_ops_emul_nhwc;
kernel_decl<OpType::kReshape> qopt_ops_reshape_nhwc;
kernel_decl<OpType::kMul> qopt_ops_mul_nhwc;
// Sets the n of its outputs to the number of results, as the mask kernel does, so a caller has to
// read n after the call.
kernel_decl<OpType::kRcnnProposal> qopt_ops_rcnn_proposal_nhwc_f32;
kernel_decl<OpType::kMaskPostprocessor> qopt_ops_mask_postprocessor_nhwc_f32;
kernel_decl<OpType::kReluma> qopt_ops_reluma_nhwc;
kernel_decl<OpType::kDepth2space> qopt_ops_depth2space_nhwc;
kernel_decl<OpType::kTensorflowSplit> qopt_ops_tf_split_nhwc;
kernel_decl<OpType::kPad> qopt_ops_pad_nhwc;
kernel_decl<OpType::kSpace2depth> qopt_ops_space2depth_nhwc;

}  // namespace MRAX
