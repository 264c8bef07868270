// The library's reference shapes, by their own names.
#include <string_view>

#include "outline/landmarks/shapes.h"
#include "outline/parts/part_templates.h"
#include "training/shim/export.h"

namespace {

struct Template {
  std::string_view name;
  const void* points;
  int count;
};

#define TEMPLATE(name) \
  Template { #name, &outline::name, sizeof(outline::name) / sizeof(outline::FoPointF) }

constexpr Template kTemplates[] = {
    TEMPLATE(mean_shape51),          TEMPLATE(normface_start_shape),
    TEMPLATE(eye_template),          TEMPLATE(eye_net_reference_quads),
    TEMPLATE(eyebrow_templates),     TEMPLATE(lips_net_templates),
    TEMPLATE(eyebrow_mean_shape),    TEMPLATE(contour_sample_offsets),
    TEMPLATE(kLipsReferenceFrontal), TEMPLATE(lips_closed_shape),
};

}  // namespace

// Returns the number of points, of all rows together; 0 for an unknown name.
SHIM_EXPORT int shim_template(const char* name, const void** points) {
  for (const Template& row : kTemplates) {
    if (row.name != name) continue;
    *points = row.points;
    return row.count;
  }
  return 0;
}
