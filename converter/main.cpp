// rorerar: converts HG-3 and HG-2 images to BMP files. The edition is fixed
// when the program is built.
#include "common/process.h"
#include "converter/cli.h"

#ifndef RORERAR_EDITION
#define RORERAR_EDITION v1_04
#endif

int main(int argc, char** argv)
{
    kit::ignore_file_size_signal();
    return kit::end_run(kit::run_rorerar(argc, argv, kit::Edition::RORERAR_EDITION));
}
