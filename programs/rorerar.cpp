// rorerar: converts HG-3 and HG-2 images to BMP files. The edition is fixed
// when the program is built.
#include "converter/cli.h"
#include "program/process.h"

#ifndef RORERAR_EDITION
#define RORERAR_EDITION v1_04
#endif

#ifdef _WIN32
// Windows hands the arguments over in UTF-16; the kit takes them as UTF-8.
int wmain(int argc, wchar_t** wide_argv)
{
    kit::Utf8Arguments arguments(argc, wide_argv);
    return kit::run_program(arguments.argc(), arguments.argv(), kit::rorerar_program(kit::Edition::RORERAR_EDITION));
}
#else
int main(int argc, char** argv)
{
    return kit::run_program(argc, argv, kit::rorerar_program(kit::Edition::RORERAR_EDITION));
}
#endif
