// The WebAssembly module's own translation unit: empty, since the module is
// the library's C calls and nothing more. CMakeLists.txt lists the calls it
// exports; the linker takes them, and what they need, from the libraries.
