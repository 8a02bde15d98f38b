// Every output of both programs is one file-name component in the input's
// directory: no separator, no NUL, never "." or "..".
//
//   0  program: 0 rorerar 1.04, 1 rorerar 1.03, 2 zadero (modulo 3)
//   1  length n of the input path
//   2  n bytes of the input path, whose last component is a file name
//   2 + n  the input's bytes
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/strings.h"
#include "converter/conversion.h"
#include "extractor/extraction.h"
#include "fuzz/fuzz_support.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Both programs take "/" and "\" as separators on every platform.
size_t component_start(const std::string& path)
{
    const size_t last = path.find_last_of("/\\");
    return last == std::string::npos ? 0 : last + 1;
}

bool is_component(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (is_separator(c) || c == '\0')
            return false;
    return true;
}

class NameCheckingSink final : public fuzzkit::CheckingSink {
public:
    explicit NameCheckingSink(const std::string& input_path)
        : directory_(input_path.substr(0, component_start(input_path)))
    {
    }

protected:
    void check_path(const std::string& path) override
    {
        fuzzkit::check(path.compare(0, directory_.size(), directory_) == 0);
        fuzzkit::check(is_component(path.substr(directory_.size())));
    }

private:
    std::string directory_;
};

class QuietReporter final : public kit::Reporter {
public:
    void report(const kit::Problem&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size_t(data[1]) > size - 2)
        return 0;
    const unsigned program = data[0] % 3;
    const std::string input_path(reinterpret_cast<const char*>(data + 2), data[1]);
    // Only paths that name a file can be a program's input.
    if (input_path.find('\0') != std::string::npos || !is_component(input_path.substr(component_start(input_path))))
        return 0;
    const uint8_t* bytes = data + 2 + data[1];
    const size_t length = size - 2 - data[1];

    kit::MemoryReader input(bytes, length);
    NameCheckingSink sink(input_path);
    const std::string prefix = kit::path_stem(input_path, false);
    if (program == 2) {
        QuietReporter reporter;
        kit::ExtractOptions options;
        options.max_entry_bytes = fuzzkit::max_entry_bytes;
        kit::extract_zt_archive(input, prefix, sink, reporter, options);
    } else {
        QuietReporter reporter;
        kit::ConvertOptions options;
        options.edition = program == 0 ? kit::Edition::v1_04 : kit::Edition::v1_03;
        options.max_picture_bytes = fuzzkit::max_picture_bytes;
        kit::convert_input(input, prefix, sink, reporter, options);
    }
    return 0;
}
