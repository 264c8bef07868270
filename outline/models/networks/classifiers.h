// The four part classifiers. Each judges a 32 x 32 patch around a face part; one minus the first of
// its two outputs is the part's score. No softmax follows the last layer.
#pragma once

#include "outline/models/definition.h"
#include "outline/models/networks/selection_texts.h"

namespace outline::net {

// Defines one small convolutional shape and four sets of fixed-point records that turn it into
// four separate classifiers. In the layer table the two numbers are blob indices: a layer reads
// the first and writes the second, while a prelu rewrites its one blob in place. The side goes
// from 32 to 16, 8, 6, 3, 2 and 1. Pool4 gets 2 out of 3 only because pooling rounds up, and the 2
// x 2 kernel of Dense needs exactly that size. Records name their layer by text, so renaming a
// layer means renaming it in the four record tables as well.
inline constexpr Layer kClassifierLayers[] = {
    data(),
    conv("Conv1", 0, 1, {.outputs = 4, .kernel = 3, .pad = border(1)}),
    prelu("Relu1", 1),
    max_pool("Pool1", 1, 2, {.kernel = 2, .stride = 2}),
    conv("Conv2", 2, 3, {.outputs = 8, .kernel = 3, .pad = border(1)}),
    prelu("Relu2", 3),
    max_pool("Pool2", 3, 4, {.kernel = 2, .stride = 2}),
    conv("Conv3", 4, 5, {.outputs = 32, .kernel = 3}),
    prelu("Relu3", 5),
    max_pool("Pool3", 5, 6, {.kernel = 2, .stride = 2}),
    conv("Conv4", 6, 7, {.outputs = 64, .kernel = 3, .pad = border(1)}),
    prelu("Relu4", 7),
    max_pool("Pool4", 7, 8, {.kernel = 2, .stride = 2}),
    conv("Dense", 8, 9, {.outputs = 128, .kernel = 2}),
    conv("fc1", 9, kOutput, {.outputs = 2}),
};

// Blobs 0 to 9 and the output make 11. Neither of the keeps-record flags is set, so activations
// and poolings have ranges of their own, and the tables list the Relu and Pool outputs beside
// those of the convolutions.
inline constexpr Architecture kClassifier{
    .layers = kClassifierLayers,
    .input_side = 32,
    .blob_count = 11,
};

// A record holds the minimum, the maximum, the step between neighbouring 8-bit values and the
// 8-bit value that stands for zero. For the Conv1 weights, (0.437572 + 0.535076) / 255 gives
// 0.00381431, and 0.535076 / 0.00381431 = 140.28 rounds to 140. A bias follows another rule: its
// step is the weight step times the step of the layer's input, so that it can be added to the
// integer products as it is, and its zero is 0. For Conv2 that is 0.00454758 x 0.0180901 (Pool1) =
// 8.22661e-05.
inline constexpr FixedRecord kOutlineMouthClassifierRecords[] = {
    weight("Conv1", {-0.535076f, 0.437572f, 0.00381431f, 140}),
    bias("Conv1", {0.170032f, 0.643977f, 2.97993e-05f, 0}),
    output("Conv1", {-3.16915f, 3.67944f, 0.0268572f, 118}),
    slope("Relu1", {0.18269f, 0.665694f, 0.00189414f, 0}),
    output("Relu1", {-1.41981f, 3.6795f, 0.0199973f, 71}),
    output("Pool1", {-0.940685f, 3.67229f, 0.0180901f, 52}),
    weight("Conv2", {-0.595607f, 0.564026f, 0.00454758f, 131}),
    bias("Conv2", {-0.302065f, 0.520886f, 8.22661e-05f, 0}),
    output("Conv2", {-4.08822f, 4.12041f, 0.0321907f, 127}),
    slope("Relu2", {-0.0792534f, 1.08014f, 0.00454665f, 17}),
    output("Relu2", {-2.39885f, 4.10866f, 0.0255196f, 94}),
    output("Pool2", {-2.09571f, 4.11831f, 0.0243687f, 86}),
    weight("Conv3", {-0.490505f, 0.612453f, 0.00432532f, 113}),
    bias("Conv3", {-0.0250669f, 0.567029f, 0.000105403f, 0}),
    output("Conv3", {-6.54734f, 4.88808f, 0.0448448f, 146}),
    slope("Relu3", {-0.586977f, 0.71857f, 0.00511979f, 115}),
    output("Relu3", {-2.61565f, 4.87862f, 0.0293893f, 89}),
    output("Pool3", {-2.35574f, 4.88177f, 0.0283824f, 83}),
    weight("Conv4", {-0.27125f, 0.257544f, 0.0020737f, 131}),
    bias("Conv4", {-0.00010631f, 0.250456f, 5.88566e-05f, 0}),
    output("Conv4", {-3.50944f, 4.70072f, 0.0321967f, 109}),
    slope("Relu4", {-0.0788343f, 0.269805f, 0.00136721f, 58}),
    output("Relu4", {-0.873526f, 4.6952f, 0.0218382f, 40}),
    output("Pool4", {-0.557193f, 4.70519f, 0.0206368f, 27}),
    weight("Dense", {-0.366898f, 0.356892f, 0.00283839f, 129}),
    bias("Dense", {0.183039f, 0.213619f, 5.85753e-05f, 0}),
    output("Dense", {-1.22818f, 1.87267f, 0.0121602f, 101}),
    weight("fc1", {-0.335004f, 0.314292f, 0.00254626f, 132}),
    bias("fc1", {0.188177f, 0.199575f, 3.0963e-05f, 0}),
    output("fc1", {-0.254594f, 1.32886f, 0.0062096f, 41}),
};

// The fc1 range runs from -0.254594 to 1.32886, so the score can run from about -0.33 to 1.25.
// Code that compares it with a threshold must not take it for a probability between 0 and 1.
inline constexpr Network kOutlineMouthClassifier{
    .name = "outline_mouth_detection_v7_bigblur_bn",
    .architecture = kClassifier,
    .records = kOutlineMouthClassifierRecords,
    .selection_text = classifier_selection_text,
};

// No layer before Conv1 has a record, but its bias shows the step of the image: 3.03372e-05 /
// 0.00388316 = 0.0078125, which is 1/128. The pixels have to reach the network at that step, or
// the bias no longer lines up with the products of pixels and weights.
inline constexpr FixedRecord kMouthClassifierRecords[] = {
    weight("Conv1", {-0.495606f, 0.494601f, 0.00388316f, 128}),
    bias("Conv1", {0.136538f, 0.259982f, 3.03372e-05f, 0}),
    output("Conv1", {-2.45481f, 2.8055f, 0.0206287f, 119}),
    slope("Relu1", {0.0757504f, 0.61135f, 0.00210039f, 0}),
    output("Relu1", {-1.16689f, 2.80054f, 0.0155586f, 75}),
    output("Pool1", {-0.90214f, 2.80827f, 0.0145506f, 62}),
    weight("Conv2", {-0.484385f, 0.36884f, 0.00334598f, 145}),
    bias("Conv2", {0.0949871f, 0.464907f, 4.86862e-05f, 0}),
    output("Conv2", {-5.10356f, 5.92532f, 0.0432505f, 118}),
    slope("Relu2", {0.218566f, 0.637229f, 0.00164181f, 0}),
    output("Relu2", {-2.46848f, 5.92435f, 0.0329131f, 75}),
    output("Pool2", {-2.06809f, 5.92227f, 0.0313348f, 66}),
    weight("Conv3", {-0.4343f, 0.455557f, 0.00348964f, 124}),
    bias("Conv3", {0.0487633f, 0.496244f, 0.000109347f, 0}),
    output("Conv3", {-8.83703f, 5.70131f, 0.0570131f, 155}),
    slope("Relu3", {-0.0517457f, 0.470496f, 0.00204801f, 25}),
    output("Relu3", {-1.08762f, 5.67683f, 0.0265272f, 41}),
    output("Pool3", {-0.994441f, 5.67878f, 0.0261695f, 38}),
    weight("Conv4", {-0.257408f, 0.26376f, 0.0020438f, 126}),
    bias("Conv4", {0.0337652f, 0.298711f, 5.34852e-05f, 0}),
    output("Conv4", {-4.84104f, 3.49994f, 0.0327097f, 148}),
    slope("Relu4", {-0.0137772f, 0.328881f, 0.00134376f, 10}),
    output("Relu4", {-0.965082f, 3.50939f, 0.0175469f, 55}),
    output("Pool4", {-0.633494f, 3.50858f, 0.0162434f, 39}),
    weight("Dense", {-0.395983f, 0.404968f, 0.00314098f, 126}),
    bias("Dense", {0.167832f, 0.230642f, 5.10204e-05f, 0}),
    output("Dense", {-2.03732f, 2.64301f, 0.0183542f, 111}),
    weight("fc1", {-0.242854f, 0.254875f, 0.00195188f, 124}),
    bias("fc1", {0.182155f, 0.200626f, 3.58252e-05f, 0}),
    output("fc1", {-0.0142513f, 1.19711f, 0.00475043f, 3}),
};

// Only the name and the records set this entry apart from the other three. The layers and the
// selection text are shared, so an edit to either reaches all four. The score here can run from
// about -0.20 to 1.01.
inline constexpr Network kMouthClassifier{
    .name = "mouth_detection_v7_0_bn",
    .architecture = kClassifier,
    .records = kMouthClassifierRecords,
    .selection_text = classifier_selection_text,
};

inline constexpr FixedRecord kEyebrowClassifierRecords[] = {
    weight("Conv1", {-0.995256f, 0.796664f, 0.00702714f, 142}),
    bias("Conv1", {0.0467405f, 0.810825f, 5.48995e-05f, 0}),
    output("Conv1", {-5.16868f, 6.29231f, 0.0449451f, 115}),
    slope("Relu1", {0.642963f, 0.947804f, 0.00119545f, 0}),
    output("Relu1", {-3.31905f, 6.29864f, 0.0377164f, 88}),
    output("Pool1", {-2.37997f, 6.28992f, 0.0339996f, 70}),
    weight("Conv2", {-0.607389f, 0.62796f, 0.0048445f, 125}),
    bias("Conv2", {-0.36072f, 0.73378f, 0.000164711f, 0}),
    output("Conv2", {-8.50103f, 8.04678f, 0.0648934f, 131}),
    slope("Relu2", {-0.0960624f, 0.959383f, 0.004139f, 23}),
    output("Relu2", {-5.7273f, 8.05064f, 0.0540311f, 106}),
    output("Pool2", {-4.0173f, 8.0346f, 0.0472624f, 85}),
    weight("Conv3", {-0.913485f, 1.05134f, 0.00770522f, 119}),
    bias("Conv3", {-2.14123f, 1.64338f, 0.000364167f, 0}),
    output("Conv3", {-15.0449f, 10.3621f, 0.0996355f, 151}),
    slope("Relu3", {-0.249126f, 0.571464f, 0.003218f, 77}),
    output("Relu3", {-2.46199f, 10.3504f, 0.0502446f, 49}),
    output("Pool3", {-1.3242f, 10.3196f, 0.0456619f, 29}),
    weight("Conv4", {-0.461694f, 0.420455f, 0.00345941f, 133}),
    bias("Conv4", {-1.25645f, 1.41322f, 0.000157963f, 0}),
    output("Conv4", {-8.28857f, 7.36762f, 0.0613968f, 135}),
    slope("Relu4", {-0.0143164f, 0.248572f, 0.00103094f, 14}),
    output("Relu4", {-1.58082f, 7.37718f, 0.0351294f, 45}),
    output("Pool4", {-1.13644f, 7.38687f, 0.0334248f, 34}),
    weight("Dense", {-0.178974f, 0.190379f, 0.00144845f, 124}),
    bias("Dense", {0.0128039f, 0.240506f, 4.8414e-05f, 0}),
    output("Dense", {-4.07134f, 4.80209f, 0.0347978f, 117}),
    weight("fc1", {-0.147236f, 0.144027f, 0.00114221f, 129}),
    bias("fc1", {0.185773f, 0.201628f, 3.97463e-05f, 0}),
    output("fc1", {-0.0259446f, 1.29723f, 0.00518892f, 5}),
};

// With fc1 between -0.0259446 and 1.29723, the score can run from about -0.30 to 1.03. The four
// classifiers have different limits, so equal scores from two of them need not mean equal
// confidence.
inline constexpr Network kEyebrowClassifier{
    .name = "outline_eyebrow_detection_v1_bn",
    .architecture = kClassifier,
    .records = kEyebrowClassifierRecords,
    .selection_text = classifier_selection_text,
};

inline constexpr FixedRecord kEyeClassifierRecords[] = {
    weight("Conv1", {-1.12489f, 0.959109f, 0.00817256f, 138}),
    bias("Conv1", {0.144296f, 0.74987f, 6.38481e-05f, 0}),
    output("Conv1", {-6.08249f, 6.03497f, 0.0475195f, 128}),
    slope("Relu1", {0.229939f, 1.20708f, 0.00383193f, 0}),
    output("Relu1", {-4.03037f, 6.04555f, 0.0395134f, 102}),
    output("Pool1", {-3.12538f, 6.03521f, 0.0359239f, 87}),
    weight("Conv2", {-0.637005f, 0.730037f, 0.00536095f, 119}),
    bias("Conv2", {-0.357501f, 0.974063f, 0.000192586f, 0}),
    output("Conv2", {-8.02329f, 9.92354f, 0.0703797f, 114}),
    slope("Relu2", {-0.0523411f, 0.832426f, 0.00346968f, 15}),
    output("Relu2", {-4.06469f, 9.942f, 0.0549282f, 74}),
    output("Pool2", {-2.73294f, 9.93795f, 0.0496898f, 55}),
    weight("Conv3", {-0.789285f, 0.608198f, 0.00548032f, 144}),
    bias("Conv3", {-1.04194f, 1.84124f, 0.000272316f, 0}),
    output("Conv3", {-11.7017f, 8.59715f, 0.0796033f, 147}),
    slope("Relu3", {-0.283667f, 0.222538f, 0.00198512f, 143}),
    output("Relu3", {-1.59897f, 8.59448f, 0.0399743f, 40}),
    output("Pool3", {-1.01863f, 8.60175f, 0.037727f, 27}),
    weight("Conv4", {-0.351305f, 0.288361f, 0.0025085f, 140}),
    bias("Conv4", {-1.23349f, 1.35271f, 9.46379e-05f, 0}),
    output("Conv4", {-5.75808f, 5.53662f, 0.0442929f, 130}),
    slope("Relu4", {-0.02058f, 0.246287f, 0.00104654f, 20}),
    output("Relu4", {-1.06144f, 5.5402f, 0.0258888f, 41}),
    output("Pool4", {-0.681885f, 5.52814f, 0.024353f, 28}),
    weight("Dense", {-0.184514f, 0.195917f, 0.00149188f, 124}),
    bias("Dense", {3.37804e-05f, 0.239677f, 3.63319e-05f, 0}),
    output("Dense", {-3.92507f, 4.4157f, 0.0327089f, 120}),
    weight("fc1", {-0.154208f, 0.154914f, 0.00121224f, 127}),
    bias("fc1", {0.18085f, 0.196397f, 3.96511e-05f, 0}),
    output("fc1", {-0.0239376f, 1.19688f, 0.00478752f, 5}),
};

// The zero of 5 in the fc1 record puts the lowest output at -5 x 0.00478752 = -0.0239376, so the
// score tops out near 1.02. Its low end is about -0.20.
inline constexpr Network kEyeClassifier{
    .name = "outline_eye_detection_v11_bigblur_bn",
    .architecture = kClassifier,
    .records = kEyeClassifierRecords,
    .selection_text = classifier_selection_text,
};

}  // namespace outline::net
