// ipownerdom DATABASE ADDRESS-LIST OUTPUT-FILE TEMP-FILE: the registered user
// and the host names of every address.
#include "owner.h"

int main(int argc, char** argv) {
    return owner::run({"ipownerdom", true}, argc, argv);
}
