// Pinning ozrun's tracer threads, and so the programs they start, to one CPU
// each.
#pragma once

namespace ozrun {

// Keeps ozrun, and the program it starts, on the CPU it is running on: the
// two run strictly by turns, and a wake-up on another CPU costs several
// times the work of a whole service call on virtual machines.
void keep_to_one_cpu();

// The same for a child's tracer thread, before it starts the child: process
// `pid` keeps to one of the CPUs ozrun may use, taken in turn from the one
// the first program has, so that processes run side by side.
void keep_child_to_one_cpu(int pid);

}  // namespace ozrun
