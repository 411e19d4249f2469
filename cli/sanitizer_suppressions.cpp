// Built into the sanitizer tree's orvane only. libx265 itself leaks one block of 1168 bytes per
// encoder (Debian's ffmpeg -c:v libx265 leaks the same under valgrind): not a leak of the command's,
// and not worth a report on stderr.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
extern "C" __attribute__((used)) const char* __lsan_default_options() { return "print_suppressions=0"; }
