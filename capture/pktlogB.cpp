// pktlogB INTERFACE LOG-FILE: the log recorder of row pktlogB of kLogVariants.
#include "program.h"

int main(int argc, char** argv) {
    return capture::run_log_program("pktlogB", argc, argv);
}
