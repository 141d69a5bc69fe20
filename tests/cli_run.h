// figmerg-cli run as a user's shell runs it, with what it said and how it ended.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cli_command.h"
#include "temp_folder.h"

struct Ran {
  int exit;
  std::string out;
  std::string err;
};

// Runs the tool in folder with a shell command line's arguments (quoted by the caller), after the
// environment settings env, and with standard output sent where stdoutTo says (a shell
// redirection or pipe); by default it is read back into Ran::out.
inline Ran RunCli(const TempFolder& folder, const std::string& args,
                  const std::string& stdinPath = "/dev/null", const std::string& env = "",
                  std::string stdoutTo = "") {
  if (stdoutTo.empty()) stdoutTo = "> '" + folder.path + ".out'";
  const std::string command = "cd '" + folder.path + "' && " + env + " " + CliCommand() + " " +
                              args + " < '" + stdinPath + "' 2> '" + folder.path + ".err' " +
                              stdoutTo;
  const int status = std::system(command.c_str());
  Ran r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(folder.path + ".out"),
        ReadAll(folder.path + ".err")};
  unlink((folder.path + ".out").c_str());
  unlink((folder.path + ".err").c_str());
  return r;
}
