// Sanitizer builds of vexfx only. LeakSanitizer reads its built-in suppressions from the program itself,
// so the program carries them: allocations made once per process by libraries that nothing here can free.
//   libfontconfig: a few hundred bytes kept while it parses its configuration (the text generators);
//   libdbus-1: the session-bus buffer that SDL's window code keeps (`vexfx live`).
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}

// Nor does it list the suppressions it used when the program ends, which would be a vexfx error message
// to anyone reading its stderr.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
