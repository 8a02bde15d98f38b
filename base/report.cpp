#include "base/report.h"

#include <algorithm>
#include <cstring>

#include "base/strings.h"

namespace kit {

std::string file_failure_text(const std::string& path, const Status& status)
{
    // A failure that the system did not give, such as a FIFO where a file is
    // read, is its own reason.
    const std::string reason = status.system_error != 0 ? std::strerror(status.system_error) : describe(status.error);
    return format_string("Could not %s %s (%s)", error_row(status.error).verb, path.c_str(), reason.c_str());
}

std::string reason_text(Error error, const std::string& detail)
{
    std::string reason = describe(error);
    if (!detail.empty())
        reason.insert(std::min(reason.find(';'), reason.size()), " (" + detail + ")");
    return reason;
}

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
