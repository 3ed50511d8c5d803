// Running one ozmos process: its tracer carries out each of its service
// calls until it ends. The first program runs in ozrun's main thread; each
// child in a tracer thread of its own, so that a service that blocks one
// process (a read from an empty pipe, waitpid, usleep) holds up no other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "files/descriptor_table.h"
#include "files/path_resolver.h"
#include "kernel.h"
#include "unique_fd.h"

namespace ozrun {

// What a process starts with besides its engine.
struct ProcessSetup {
  std::string name;  // for ozrun's messages: the path it was started as
  std::unique_ptr<PathResolver> paths;
  std::unique_ptr<DescriptorTable> fds;
};

// Carries out the services of the program started on `tracee`, process
// `pid`, until it ends: its status (its _exit value, or 128 + the signal that ended it).
// For the first program, ozrun reports a death by a signal on standard error.
int run_process(Kernel& kernel, int pid, Engine& tracee, ProcessSetup setup, bool first);

// Starts a child of `parent` from the executable open at `program`,
// traced by a new thread: the child's number, or -errno when it could not
// be started.
int start_child(Kernel& kernel, int parent, std::vector<std::string> argv, UniqueFd program,
                ProcessSetup setup);

}  // namespace ozrun
