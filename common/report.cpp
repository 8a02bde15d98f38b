#include "common/report.h"

namespace kit {

Error ProblemLog::report(const std::string& where, const Status& status, const std::string& output_path)
{
    if (status.ok())
        return Error::none;
    const Status failed_read = read_failure(input_);
    const Status& told = failed_read.ok() ? status : failed_read;
    if (told.error == Error::read_failed && read_failure_reported_)
        return told.error;
    read_failure_reported_ = told.error == Error::read_failed;
    reported_ = true;
    // Failures of files name the file, not the item.
    const bool output_failure = is_output_failure(told.error);
    reporter_.report({is_file_failure(told.error) ? std::string() : where, told,
                      output_failure ? output_path : std::string()});
    return told.error;
}

} // namespace kit
