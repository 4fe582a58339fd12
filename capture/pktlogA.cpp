// pktlogA INTERFACE LOG-FILE: the log recorder of row pktlogA of kLogVariants.
#include "program.h"

int main(int argc, char** argv) {
    return capture::run_log_program("pktlogA", argc, argv);
}
