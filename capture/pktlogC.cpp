// pktlogC INTERFACE LOG-FILE: the log recorder of row pktlogC of kLogVariants.
#include "program.h"

int main(int argc, char** argv) {
    return capture::run_log_program("pktlogC", argc, argv);
}
