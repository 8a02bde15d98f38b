// Writes the table of containers that every front end must show alike
// (tests/support/front_end_cases.h):
//
//   make_front_end_cases <folder>
#include <cstdio>
#include <exception>

#include "tests/support/front_end_cases.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_front_end_cases <folder>\n");
        return 2;
    }
    try {
        testkit::write_front_end_cases(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_front_end_cases: %s\n", error.what());
        return 1;
    }
    return 0;
}
