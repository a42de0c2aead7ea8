#pragma once
// Where `tagsmith print --preview OUT` hands its printer stream.
#include <string>
#include <string_view>

namespace tagsmith {

// Renders the bytes of a print run into OUT instead of printing them; the exit status.
int RenderPreviewOf(std::string_view streamBytes, const std::string& out);

}  // namespace tagsmith
