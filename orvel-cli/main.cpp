// orvel-cli: the command-line client of the Orvel data platform.

#include "orvel-cli/commands/root.h"
#include "platform/process/signals.h"

int main(int argc, char** argv) {
  platform::process::IgnoreSigpipe();
  return orvel::commands::Execute(argc, argv);
}
