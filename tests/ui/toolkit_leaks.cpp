// Font and toolkit libraries keep caches for the life of the process; the
// leak checker is told to pass over them, never over our own code.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libX11.so\n"
         "leak:libdbus-1.so\n";
}
