// zadero: extracts the entries of a ZT archive beside it.
#include "common/program.h"
#include "extractor/extraction.h"

int main(int argc, char** argv)
{
    const kit::Program zadero{"zadero: extracts the entries of a ZT archive\n", "zadero", "<input.zt>",
                              [](const kit::OpenInput& archive) {
                                  return kit::extract_zt_archive(archive.reader, archive.prefix, archive.output,
                                                                 archive.reporter);
                              }};
    return kit::run_program(argc, argv, zadero);
}
