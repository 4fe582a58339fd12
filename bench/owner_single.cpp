// Reference for the ipowner comparison: ipowner itself, with one prepared
// "SELECT NAME FROM User1 WHERE IP = ?" per record instead of batches, so the
// two differ in nothing else (same console, same owner lines, same [ipowner]
// settings).
//   bench_owner_single DATABASE ADDRESS-LIST OUTPUT-FILE
#include "owner.h"

int main(int argc, char** argv) {
    return owner::run({"ipowner", false, 1}, argc, argv);
}
