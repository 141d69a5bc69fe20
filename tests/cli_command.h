// figmerg-cli as the tests start it: by itself, or through the emulator that runs a build for
// another processor here (qemu-i386 for the 32-bit build where the kernel runs no 32-bit code).
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

// The tool's first words on a shell command line, quoted.
inline std::string CliCommand() {
  const std::string cli = "'" FIGMERG_CLI "'";
  return FIGMERG_CLI_EMULATOR[0] == '\0' ? cli : "'" FIGMERG_CLI_EMULATOR "' " + cli;
}

// execv of the tool with args, argv[0] first; returns only when that fails.
inline void ExecCli(std::vector<char*> args) {
  args.push_back(nullptr);
  if (FIGMERG_CLI_EMULATOR[0] == '\0') {
    execv(FIGMERG_CLI, args.data());
    return;
  }
  // The emulator hands the program the argv[0] that -0 names.
  std::vector<char*> emulated{const_cast<char*>(FIGMERG_CLI_EMULATOR), const_cast<char*>("-0"),
                              args[0], const_cast<char*>(FIGMERG_CLI)};
  emulated.insert(emulated.end(), args.begin() + 1, args.end());
  execv(FIGMERG_CLI_EMULATOR, emulated.data());
}
