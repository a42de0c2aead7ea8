#pragma once
// `tagsmith lib`: the graphics library tool. Exit 0 on success, 1 on bad input (a message
// naming the file and the reason), 2 on wrong usage.

namespace tagsmith {

struct CommandIo;

// io.args[0] is "lib". Drawings fit io.terminal.outputColumns (0: not a terminal).
int RunLibCommand(CommandIo& io);

}  // namespace tagsmith
