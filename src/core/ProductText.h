#pragma once
// Names of our own products, shared by the information screen and the order form.
namespace tagsmith {
inline constexpr const char* FreeLibraryTitle = "GLIFS GALORE";  // 12 characters
inline constexpr const char* ConverterName = "TAGSMITH SWAP";
inline constexpr const char* ListerName = "TAGSMITH LIST";
}  // namespace tagsmith
