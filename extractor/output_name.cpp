/*
 * Builds an entry's output path, with both kinds of slash flattened to underscores: entry 2 named
 * "docs/a.txt" gives the prefix plus "+002+docs_a.txt".
 */
#include "extractor/output_name.h"

#include <algorithm>

#include "common/strings.h"

namespace kit {

std::string zt_output_path(const std::string& prefix, int32_t entry_index, const std::string& entry_name)
{
    std::string component = entry_name;
    std::replace(component.begin(), component.end(), '/', '_');
    std::replace(component.begin(), component.end(), '\\', '_');
    return prefix + format_string("+%03d+%s", entry_index, component.c_str());
}

} // namespace kit
