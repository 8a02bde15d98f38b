#include "common/report.h"

namespace kit {

void ProblemLog::report(const std::string& where, const Status& status, const std::string& output_path)
{
    if (status.ok())
        return;
    reported_ = true;
    // Failures of files name the file, not the item.
    const bool file_failure = is_file_failure(status.error);
    reporter_.report({file_failure ? std::string() : where, status, file_failure ? output_path : std::string()});
}

} // namespace kit
