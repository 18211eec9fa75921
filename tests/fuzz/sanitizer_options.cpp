// Defaults for every fuzz entry; ASAN_OPTIONS and UBSAN_OPTIONS still override them. Short
// allocation stacks keep the sanitizer's own memory from growing into a false out-of-memory,
// and undefined behaviour halts with its stack so the input is kept.

extern "C" const char* __asan_default_options() {
  return "malloc_context_size=4";
}

extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}
