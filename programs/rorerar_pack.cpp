// rorerar-pack: puts edited pictures and files back into HG-3 and HG-2 containers.
#include "program/process.h"
#include "repack/pack_cli.h"

#ifdef _WIN32
// Windows hands the arguments over in UTF-16; the kit takes them as UTF-8.
int wmain(int argc, wchar_t** wide_argv)
{
    kit::Utf8Arguments arguments(argc, wide_argv);
    return kit::run_program(arguments.argc(), arguments.argv(), kit::rorerar_pack_program());
}
#else
int main(int argc, char** argv)
{
    return kit::run_program(argc, argv, kit::rorerar_pack_program());
}
#endif
