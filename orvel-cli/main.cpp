// orvel-cli: the command-line client of the Orvel data platform.

#include "orvel-cli/cmd/root.h"
#include "platform/process/signals.h"

int main(int argc, char** argv) {
  platform::process::IgnoreSigpipe();
  return orvel::cmd::Execute(argc, argv);
}
