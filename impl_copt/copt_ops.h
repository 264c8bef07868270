// The registered kernels of the float backends. Each has the signature of its op's dispatcher, and
// mrax/mrax_ops.h explains the arguments.
#pragma once

#include "mrax/mrax_op_types.h"

namespace MRAX {

// These lines declare functions through a function type, with no parameter list. A definition with
// other parameters would be a separate overload and leave the declared one undefined at link time.
kernel_decl<OpType::kData> copt_ops_data_nchw, copt_ops_data_nhwc;
kernel_decl<OpType::kConv> copt_ops_conv_nchw, copt_ops_conv_nhwc;
kernel_decl<OpType::kBatchnorm> copt_ops_batchnorm_tensor, copt_ops_batchnorm_nhwc;
kernel_decl<OpType::kScale> copt_ops_scale_nchw, copt_ops_scale_nhwc;
kernel_decl<OpType::kRelu> copt_ops_relu_nchw, copt_ops_relu_nhwc;
// The index tensor may be null, which selects a kernel that records no positions.
kernel_decl<OpType::kMaxpooling> copt_ops_maxpooling_nchw, copt_ops_maxpooling_nhwc;
kernel_decl<OpType::kEsum> copt_ops_esum_nchw, copt_ops_esum_nhwc;
kernel_decl<OpType::kInterp> copt_ops_interp_nchw, copt_ops_interp_nhwc;
kernel_decl<OpType::kSoftmax> copt_ops_softmax_nchw, copt_ops_softmax_nhwc;
kernel_decl<OpType::kConcat> copt_ops_concat_tensor, copt_ops_concat_nhwc;
kernel_decl<OpType::kPrelu> copt_ops_prelu_nchw, copt_ops_prelu_nhwc;
kernel_decl<OpType::kPower> copt_ops_power_nchw, copt_ops_power_nhwc;
// Runs the same routine as `copt_ops_pad_nchw`, with a value-initialised parameter block.
kernel_decl<OpType::kPadding> copt_ops_padding_nchw;
kernel_decl<OpType::kDeconv> copt_ops_deconv_nhwc;
// Needs the index tensor and reports missing data without it.
kernel_decl<OpType::kUpsampling> copt_ops_upsampling_nchw;
kernel_decl<OpType::kAvgpooling> copt_ops_avgpooling_nchw, copt_ops_avgpooling_nhwc;
kernel_decl<OpType::kLeakyRelu> copt_ops_leaky_relu_nchw, copt_ops_leaky_relu_nhwc;
kernel_decl<OpType::kInnerproduct> copt_ops_innerproduct_nchw, copt_ops_innerproduct_nhwc;
kernel_decl<OpType::kNolinearMap> copt_ops_nolinear_map_nchw, copt_ops_nolinear_map_nhwc;
kernel_decl<OpType::kEmul> copt_ops_emul_nhwc;
// Both names run one body that copies the elements in NHWC sequence.
kernel_decl<OpType::kReshape> copt_ops_reshape_nchw, copt_ops_reshape_nhwc;
kernel_decl<OpType::kMul> copt_ops_mul_nhwc;
kernel_decl<OpType::kReluma> copt_ops_reluma_nhwc;
kernel_decl<OpType::kDepth2space> copt_ops_depth2space_nhwc;
// Fills a list of outputs in turn; a failure midway leaves the earlier ones written.
kernel_decl<OpType::kTensorflowSplit> copt_ops_tf_split_nchw, copt_ops_tf_split_nhwc;
kernel_decl<OpType::kPad> copt_ops_pad_nchw, copt_ops_pad_nhwc;
kernel_decl<OpType::kShufflechannel> copt_ops_shufflechannel_nchw, copt_ops_shufflechannel_nhwc;
kernel_decl<OpType::kSpace2depth> copt_ops_space2depth_nhwc;
kernel_decl<OpType::kSwish> copt_ops_swish_nchw, copt_ops_swish_nhwc;
// One body serves both layouts and differs only in the steps between pixels and channels.
kernel_decl<OpType::kLrn> copt_ops_lrn_nchw, copt_ops_lrn_nhwc;

}  // namespace MRAX
