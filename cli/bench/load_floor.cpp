// The library-load floor: does nothing, but is linked with every shared library brindlekeep is
// (libcurl alone pulls in about thirty), so starting it costs what loading them costs.
// scripts/bench/commands reports each command's time as a multiple of this one.
int main() { return 0; }
