// pktlogD INTERFACE LOG-FILE: the log recorder of row pktlogD of kLogVariants.
#include "program.h"

int main(int argc, char** argv) {
    return capture::run_log_program("pktlogD", argc, argv);
}
