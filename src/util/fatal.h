#pragma once
// A process-wide hook run by fatal errors of the lower layers (allocation
// failures in the matrix helpers) just before they end the process, so that
// the program on top can still answer its caller.
using FatalHook = void (*)(const char* what);

inline FatalHook& fatal_hook() {
  static FatalHook hook = nullptr;
  return hook;
}
inline void set_fatal_hook(FatalHook hook) { fatal_hook() = hook; }
inline void run_fatal_hook(const char* what) {
  if (fatal_hook()) fatal_hook()(what);
}
