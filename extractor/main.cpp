// zadero: extracts the entries of a ZT archive beside it.
#include "common/process.h"
#include "common/program.h"
#include "extractor/extraction.h"

namespace {

const kit::Program zadero{"zadero: extracts the entries of a ZT archive\n", "zadero", "<input.zt>",
                          [](const kit::OpenInput& archive) {
                              return kit::extract_zt_archive(archive.reader, archive.prefix, archive.output,
                                                             archive.reporter);
                          }};

} // namespace

#ifdef _WIN32
// Windows hands the arguments over in UTF-16; the kit takes them as UTF-8.
int wmain(int argc, wchar_t** wide_argv)
{
    kit::Utf8Arguments arguments(argc, wide_argv);
    return kit::run_program(arguments.argc(), arguments.argv(), zadero);
}
#else
int main(int argc, char** argv)
{
    return kit::run_program(argc, argv, zadero);
}
#endif
