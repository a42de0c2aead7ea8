#pragma once
// tagsmith doctor: what the wizard would find here (terminal, drives, printer,
// libraries), told without starting it. Exit 0 when a print could work, 1 otherwise.
namespace tagsmith {

struct CommandIo;

// io.args[0] is "doctor".
int RunDoctorCommand(CommandIo& io);

}  // namespace tagsmith
