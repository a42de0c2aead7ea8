#pragma once
// `tagsmith lib`: the graphics library tool. Exit 0 on success, 1 on bad input (a message
// naming the file and the reason), 2 on wrong usage.
#include <iosfwd>
#include <string>
#include <vector>

namespace tagsmith {

// argv[0] is "lib".
int RunLibCommand(int argc, char** argv);

// The same over given streams. `terminalColumns` is the width of the terminal the
// drawings go to (0: not a terminal).
struct LibCommandIo {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  int terminalColumns = 0;
};
int RunLibCommand(const std::vector<std::string>& args, LibCommandIo io);

}  // namespace tagsmith
