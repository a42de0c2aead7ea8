// Keeps the host library non-empty until the host code lands.
namespace tagsmith {
int HostPlaceholder() { return 0; }
}  // namespace tagsmith
