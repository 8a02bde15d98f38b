/*
 * Fills in the Program record that the shared skeleton runs for zadero: one callback extracts an
 * opened archive, another lists its output names, and a predicate picks archives out of folders.
 */
#include "extractor/cli.h"

#include <string>

#include "extractor/extraction.h"

namespace kit {

bool is_archive_name(const std::string&, const std::string& name)
{
    // The size test comes first because size - 3 would wrap around for a shorter name; setting bit
    // 0x20 folds case, so "A.ZT" passes like "a.zt".
    const size_t size = name.size();
    return size >= 3 && name[size - 3] == '.' && (name[size - 2] | 0x20) == 'z' && (name[size - 1] | 0x20) == 't';
}

Program zadero_program()
{
    Program program{"zadero: extracts the entries of a ZT archive\n", "zadero", "<input.zt>",
                         [](const OpenInput& archive) {
                             return extract_zt_archive(archive.reader, archive.prefix, archive.output,
                                                            archive.reporter);
                         },
                         is_archive_name,
                         "A folder stands for every file below it whose name ends in \".zt\", in any case.\n"};
    program.output_names = [](ByteReader& archive, const std::string& prefix, const Options&) {
        return list_zt_output_names(archive, prefix);
    };
    program.empty_folder_phrase = "no .zt archive in this folder";
    program.verb = "extract";
    return program;
}

} // namespace kit
