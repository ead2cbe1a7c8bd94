// fxhost: the host stand-in's command.
#include "host/cli.h"

int main(int argc, char** argv) {
  return fxhost::RunFxhost(std::vector<std::string>(argv + 1, argv + argc));
}
