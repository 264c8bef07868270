/*
 * Stores a layer's counts, sums an output without changing it, and makes and copies back the
 * cloned operands used in profiling.
 */
#include "mrax/mrax_dispatch.h"

#include "mrax/mrax_transfer.h"

namespace MRAX {

void record_counts(_workspace_* ws, const char* name, const LayerCounts& counts) {
  ws->registry->layer_param_counts.try_emplace(name, counts.parameters);
  ws->registry->layer_macs.try_emplace(name, counts.macs);
}

double output_sum(const _vtensor_* output) {
  if (output == nullptr || output->dtype == 0 || tensor_count(output) == 0 || output->ws->dry_run) {
    return 0.0;
  }
  // Kernels that only move codes leave it to the graph to make the pending record current.
  _vtensor_ clone = clone_tensor(output);
  commit_next_quant(&clone);
  return tensor_sum(&clone);
}

Clones::Clones(Operands originals, bool keep_names) {
  for (const _vtensor_* original : originals) {
    // A null original still takes a slot, so list_ keeps the indexes of the originals, on which
    // copy_to relies.
    tensors_.push_back(original != nullptr ? std::make_unique<_vtensor_>(clone_tensor(original))
                                           : nullptr);
    list_.push_back(tensors_.back().get());
    if (keep_names && original != nullptr) list_.back()->name = original->name;
  }
}

// The originals must be in the order given to the constructor, with at least as many entries.
void Clones::copy_to(Operands originals) const {
  for (size_t i = 0; i < list_.size(); ++i) {
    if (list_[i] != nullptr) copy_tensor(list_[i], originals[i]);
  }
}

}  // namespace MRAX
