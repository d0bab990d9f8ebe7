// The one-liner wall as a program: the kit runs the session around the wall's body.
#include "oneliners.h"

int main(int argc, char** argv) {
    return tolmec::run(argc, argv, {"oneliners", "1.0", "A one-liner wall for every node of a BBS."}, oneliners);
}
