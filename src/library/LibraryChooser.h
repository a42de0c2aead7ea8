#pragma once

namespace tagsmith {

// Whether the character shown in a cell makes it a library item for the chooser's
// arrow keys: codes 49 to 121 ("1" to "y").
constexpr bool IsLibraryItem(int c) { return 48 < c && c < 122; }

}  // namespace tagsmith
