// rorerar: converts HG-3 and HG-2 images to BMP files. The edition is fixed
// when the program is built.
#include "converter/cli.h"

#ifndef RORERAR_EDITION
#define RORERAR_EDITION v1_04
#endif

int main(int argc, char** argv)
{
    return kit::run_program(argc, argv, kit::rorerar_program(kit::Edition::RORERAR_EDITION));
}
