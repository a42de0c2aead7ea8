#include "commands/PrintPreview.h"

#include <cstdio>

namespace tagsmith {

// Until the preview renderer is part of the build.
int RenderPreviewOf(std::string_view, const std::string&) {
  std::fputs("tagsmith print: --preview is not available in this build\n", stderr);
  return 1;
}

}  // namespace tagsmith
