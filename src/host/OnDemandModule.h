#pragma once
// Shared modules opened on first use: code that needs big libraries (drawing, a print
// system's client) lives in a module of its own, so that the program starts without
// them and loads them only when a command needs them.
//
// A module NAME is the file NAME.so, looked for beside the program (the build folder)
// and then in libexec/tagsmith under the installation prefix. A module's entries are
// extern "C" functions. A table module has one, without arguments, that returns a pointer
// to the module's table of functions; the table begins with an int version that must
// match. A module carries its own C++ runtime (the program links its own in), so only
// plain data and abstract classes may cross, and no exception.
#include <string>

namespace tagsmith {

// The address of SYMBOL in the module, which is opened once and kept open for the life of
// the program (its code may be running until the end). Returns nullptr with `error` set
// ("tagsmith-drawing.so is not installed (looked in ...)") when the module or the symbol
// cannot be found or opened.
void* ModuleSymbol(const std::string& name, const std::string& symbol, std::string& error);

// Calls the module's entry once (later calls give the same table) and returns what it
// returned; nullptr with `error` set as ModuleSymbol sets it.
const void* OpenModuleEntry(const std::string& name, const std::string& entry, std::string& error);

// The same, typed: the table the entry returns, checked for its version.
template <typename Table>
const Table* OpenModule(const std::string& name, const std::string& entry, int version, std::string& error) {
  const auto* table = static_cast<const Table*>(OpenModuleEntry(name, entry, error));
  if (table != nullptr && table->version != version) {
    error = name + ".so is of another version of the program (" + std::to_string(table->version) +
            ", not " + std::to_string(version) + ")";
    return nullptr;
  }
  return table;
}

}  // namespace tagsmith
