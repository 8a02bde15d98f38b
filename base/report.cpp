#include "base/report.h"

namespace kit {

void ProblemLog::report(const std::string& where, const Status& status, const std::string& output_path,
                        const std::string& detail)
{
    if (status.ok())
        return;
    reported_ = true;
    // Failures of files name the file, not the item; a refused output is
    // the item's, and keeps the output's name for the message.
    const bool file_failure = is_file_failure(status.error);
    const bool names_output = file_failure || status.error == Error::output_is_input;
    reporter_.report(
        {file_failure ? std::string() : where, status, names_output ? output_path : std::string(), detail});
}

} // namespace kit
