// Wires the real host into the program (terminal, drives, printer).
#include <cstdio>

int main() {
  std::fputs("tagsmith: this program needs a terminal\n", stderr);
  return 1;
}
