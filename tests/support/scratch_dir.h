// A fresh temporary folder, removed with everything in it: where the tests
// put their inputs and the programs their outputs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

#include "tests/support/bmp_reader.h"
#include "tests/support/encoder.h"

namespace testkit {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag = "kit")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The path of name in the folder.
    std::string path(const std::string& name) const { return (root_ / name).string(); }
    std::string operator/(const std::string& name) const { return path(name); }

    // Creates the folders leading to name, then the file.
    void write(const std::string& name, const Bytes& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        write_file(path(name), bytes);
    }
    Bytes read(const std::string& name) const { return read_file(path(name)); }

    // The names of the entries of a folder in it, or of the folder itself.
    std::set<std::string> names(const std::string& folder = ".") const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path(folder)))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Removes everything in the folder.
    void clear() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(root_))
            std::filesystem::remove_all(entry.path());
    }

private:
    std::filesystem::path root_;
};

} // namespace testkit
