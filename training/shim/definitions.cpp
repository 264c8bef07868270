// The library's network definitions as JSON, read by training/networks/definition.py.
#include <sstream>
#include <string>

#include "outline/models/catalog.h"
#include "outline/models/plan.h"
#include "training/shim/export.h"

namespace {

using namespace outline::net;

// Writes the networks of kNetworks as one JSON array, streamed by hand. Each network is first made
// into a Plan, and its layers and arrays are then written as nested lists from that plan. Names go
// out unescaped, so they must hold no quote or backslash.
std::ostream& operator<<(std::ostream& out, const RecordSource& source) {
  if (source.in_pack()) return out << source.pack_offset;
  const Record& record = source.fixed;
  return out << '[' << record.min << ',' << record.max << ',' << record.scale << ','
             << record.zero_point << ']';
}

template <typename Write>
void write_list(std::ostream& out, size_t count, Write write) {
  out << '[';
  for (size_t i = 0; i < count; ++i) {
    // The comma goes before each item but the first, as JSON allows none at the end; a count of 0
    // gives [].
    if (i > 0) out << ',';
    write(i);
  }
  out << ']';
}

// The plan's layers and steps run in parallel, so one index serves both. Enums are written as
// their integer values, which ties the reader to their order.
void write_layer(std::ostream& out, const Plan& plan, size_t index) {
  const Layer& layer = plan.layers()[index];
  const Step& step = plan.steps()[index];
  const Filter& filter = layer.filter;
  out << R"({"name":")" << layer.name << R"(","op":)" << static_cast<int>(layer.op)
      << R"(,"shape":[)" << step.dims.h << ',' << step.dims.w << ',' << step.dims.c
      << R"(],"kernel":[)" << filter.kernel.h << ',' << filter.kernel.w << R"(],"stride":[)"
      << filter.stride.h << ',' << filter.stride.w << R"(],"pad":[)" << int{filter.pad.before}
      << ',' << int{filter.pad.after} << R"(],"group":)" << layer.group << R"(,"keeps_record":)"
      << step.keeps_record << R"(,"record":)" << step.record << R"(,"inputs":)";
  // A kData layer gets an empty list; other layers' inputs are written as plan.producer resolves
  // them, not as the layer states them.
  write_list(out, layer.op == Op::kData ? 0 : layer.inputs().size(),
             [&](size_t i) { out << plan.producer(index, layer.inputs()[i]); });
  out << '}';
}

void write_array(std::ostream& out, const model_param_array& array) {
  out << R"({"kind":)" << static_cast<int>(array.kind) << R"(,"layer":)" << int{array.layer}
      << R"(,"order":)" << static_cast<int>(array.order) << R"(,"offset":)" << array.offset
      << R"(,"record":)" << array.record << '}';
}

void write_network(std::ostream& out, const Network& network) {
  const Plan plan(network);
  out << R"({"name":")" << network.name << R"(","pack_bytes":)" << plan.pack_bytes()
      << R"(,"selection":")";
  // JSON strings may not hold raw control characters, so newlines and tabs each become one space.
  for (const char c : network.selection_text) out << (c == '\n' || c == '\t' ? ' ' : c);
  out << R"(","layers":)";
  write_list(out, plan.layers().size(), [&](size_t i) { write_layer(out, plan, i); });
  out << R"(,"arrays":)";
  write_list(out, plan.arrays().size(), [&](size_t i) { write_array(out, plan.arrays()[i]); });
  out << '}';
}

}  // namespace

// A record is its four numbers when the definition fixes it, and else its offset in the pack.
SHIM_EXPORT const char* shim_network_definitions() {
  // Built once, on the first call; being static, the text outlives the call, so the returned
  // pointer stays valid and the caller must not free it.
  static const std::string text = [] {
    std::ostringstream out;
    write_list(out, std::size(kNetworks), [&](size_t i) { write_network(out, *kNetworks[i]); });
    return out.str();
  }();
  return text.c_str();
}
