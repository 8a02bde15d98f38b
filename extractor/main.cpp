// zadero: extracts the entries of ZT archives beside them, or under an
// output folder.
#include <string>

#include "extractor/extraction.h"
#include "program/process.h"
#include "program/program.h"

namespace {

// A file found in a folder is an archive when its name ends in ".zt", in
// any case.
bool is_archive_name(const std::string&, const std::string& name)
{
    const size_t size = name.size();
    return size >= 3 && name[size - 3] == '.' && (name[size - 2] | 0x20) == 'z' && (name[size - 1] | 0x20) == 't';
}

kit::Program zadero_program()
{
    kit::Program program{"zadero: extracts the entries of a ZT archive\n", "zadero", "<input.zt>",
                         [](const kit::OpenInput& archive) {
                             return kit::extract_zt_archive(archive.reader, archive.prefix, archive.output,
                                                            archive.reporter);
                         },
                         is_archive_name,
                         "A folder stands for every file below it whose name ends in \".zt\", in any case.\n"};
    program.output_names = [](kit::ByteReader& archive, const std::string& prefix, const kit::Options&) {
        return kit::list_zt_output_names(archive, prefix);
    };
    program.empty_folder_phrase = "no .zt archive in this folder";
    program.verb = "extract";
    return program;
}

} // namespace

#ifdef _WIN32
// Windows hands the arguments over in UTF-16; the kit takes them as UTF-8.
int wmain(int argc, wchar_t** wide_argv)
{
    kit::Utf8Arguments arguments(argc, wide_argv);
    return kit::run_program(arguments.argc(), arguments.argv(), zadero_program());
}
#else
int main(int argc, char** argv)
{
    return kit::run_program(argc, argv, zadero_program());
}
#endif
