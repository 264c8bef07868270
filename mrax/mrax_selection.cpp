/*
 * Parses selection text into the registry's two layer-to-backend maps; a file is fed line by line
 * through the same parser, and without a registry the text is dropped.
 */
#include "mrax/mrax_selection.h"

#include <cstdlib>
#include <string>

#include "mrax/mrax_registry.h"
#include "mrax/mrax_text.h"
#include "mrax/mrax_workspace.h"

namespace MRAX {
namespace {

void parse_selection(std::string_view text, LayerMap<int32_t>& backends) {
  for (const std::string_view line : split(text, '\n')) {
    const std::vector<std::string_view> pieces = split(trim(line), ':');
    // Empty pieces are not returned by split, so "conv1:" has one piece and is skipped, as is
    // "a:b:2" with three.
    if (pieces.size() != 2) continue;
    // The copy supplies the terminating null that strtol needs; an id without digits becomes 0.
    const long backend = std::strtol(std::string(pieces[1]).c_str(), nullptr, 10);
    backends.assign(trim(pieces[0]), static_cast<int32_t>(backend));
  }
}

}  // namespace

void import_selection(_workspace_* ws, std::string_view text) {
  if (ws->registry) parse_selection(text, ws->registry->layer_backends);
}

void import_selection_alt(_workspace_* ws, std::string_view text) {
  if (ws->registry) parse_selection(text, ws->registry->layer_backends_alt);
}

int32_t import_selection_file(_workspace_* ws, std::FILE* file) {
  char line[1024];
  while (std::feof(file) == 0 && std::fgets(line, sizeof line, file) != nullptr) {
    import_selection(ws, line);
  }
  return std::feof(file);
}

}  // namespace MRAX
