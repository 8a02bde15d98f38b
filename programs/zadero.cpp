// zadero: extracts the entries of ZT archives beside them, or under an
// output folder.
#include "extractor/cli.h"
#include "program/process.h"

#ifdef _WIN32
// Windows hands the arguments over in UTF-16; the kit takes them as UTF-8.
int wmain(int argc, wchar_t** wide_argv)
{
    kit::Utf8Arguments arguments(argc, wide_argv);
    return kit::run_program(arguments.argc(), arguments.argv(), kit::zadero_program());
}
#else
int main(int argc, char** argv)
{
    return kit::run_program(argc, argv, kit::zadero_program());
}
#endif
