// rulvo-desktop: the process entry calls run and nothing else.
#include "lib/run.hpp"

int main(int argc, char** argv) { rulvo_desktop_lib::run::run(argc, argv); }
