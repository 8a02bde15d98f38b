// zadero: extracts the entries of ZT archives beside them, or under an
// output folder.
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/batch_run.h"
#include "common/command_line.h"
#include "common/input.h"
#include "common/output_sink.h"
#include "common/process.h"
#include "common/stderr_reporter.h"
#include "extractor/zt_archive.h"

namespace {

// A file found in a folder is an archive when its name ends in ".zt", in
// any case.
bool is_archive_name(const std::string&, const std::string& name)
{
    const size_t size = name.size();
    return size >= 3 && name[size - 3] == '.' && (name[size - 2] | 0x20) == 'z' && (name[size - 1] | 0x20) == 't';
}

kit::InputOutcome extract_one(const kit::ListedInput& listed, const kit::Options&)
{
    int fd = -1;
    if (const kit::Status status = kit::open_input(listed.path, fd); !status.ok()) {
        kit::print_file_failure(listed.path, status);
        return kit::InputOutcome::problems;
    }
    kit::FdReader archive(fd);
    kit::FileSink files(fd);
    kit::FolderMakingSink output(files, listed.prefix_folder);
    kit::StderrReporter printer(listed.path);
    kit::DiskWatch reporter(printer);
    const bool clean = kit::extract_zt_archive(archive, listed.prefix, output, reporter);
    ::close(fd);
    if (reporter.disk_full())
        return kit::InputOutcome::disk_full;
    return clean ? kit::InputOutcome::clean : kit::InputOutcome::problems;
}

const kit::ProgramInfo zadero{"zadero", nullptr, "zadero: extracts the entries of a ZT archive\n", "<input.zt>",
                              /* takes_png */ false,
                              "A folder stands for every file below it whose name ends in \".zt\", in any case.\n"};

} // namespace

int main(int argc, char** argv)
{
    kit::ignore_file_size_signal();
    return kit::end_run(kit::run_command_line(zadero, argc, argv, is_archive_name, extract_one));
}
