// pktreport DATABASE [options]: who received how much traffic, from Pack1 and User1.
#include "report.h"

int main(int argc, char** argv) {
    return report::run(argc, argv);
}
