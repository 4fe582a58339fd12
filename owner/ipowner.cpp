// ipowner DATABASE ADDRESS-LIST OUTPUT-FILE: the registered user of every address.
#include "owner.h"

int main(int argc, char** argv) {
    return owner::run({"ipowner", false}, argc, argv);
}
