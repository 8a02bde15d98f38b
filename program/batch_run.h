// A run over the listed inputs (program/input_list.h): one after another,
// or up to N at once, each input in one thread from its start to its end;
// the status line on a terminal; the end of the whole run after a full disk.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/report.h"
#include "output/output_sink.h"
#include "program/input_list.h"
#include "program/message_lines.h"

namespace kit {

// The standard error stream of a run: messages, and above them on a
// terminal the line "[12/345] cg/ev01.hg3" that tells which input is being
// converted, redrawn in place, cut to the terminal's width and cleared at
// the end. Safe for threads: a block of lines is printed whole.
class ProgressConsole {
public:
    // shown: whether the status line is drawn at all. While it is, SIGINT
    // and SIGTERM clear it before they end the process as they would.
    ProgressConsole(bool shown, size_t total);
    ~ProgressConsole();

    // Input index (from 0) has started; it is the one the line names.
    void started(size_t index, const std::string& path);
    // Input index has ended; when the line named it, it names another
    // input that is still being converted.
    void ended(size_t index);
    // Prints lines (each with its newline) above the status line.
    void print(const std::string& lines);
    // Removes the status line for good.
    void clear();

    // Whether a run of total inputs shows the line: more than one input,
    // the standard error stream a terminal, and not quiet.
    static bool wanted(size_t total, bool quiet);

private:
    void erase_locked();
    void draw_locked();
    void show_locked(size_t index, const std::string& path);

    const bool shown_;
    const size_t total_;
    std::mutex mutex_;
    // The inputs being converted, and the one the line names.
    std::map<size_t, std::string> running_;
    size_t named_ = 0;
    std::string status_;
    bool ended_ = false;
};

// The status line's text for the terminal width: cut to fewer columns
// than the width, at a character's boundary, counting a character of two
// UTF-8 bytes as one column and one of three or four as two (CJK); used,
// when given, is set to the columns of the result.
std::string fit_to_columns(const std::string& text, size_t width, size_t* used = nullptr);

enum class InputOutcome {
    clean,
    problems,
    // A write found the disk full or the quota reached: every later input
    // would fail the same way, so the run ends after this one.
    disk_full,
};

// Converts one listed input whose listing found nothing wrong, printing
// its messages with print_line (program/stderr_reporter.h).
using ConvertListedInput = std::function<InputOutcome(const ListedInput& input)>;

struct BatchSettings {
    unsigned jobs = 1;
    bool quiet = false;
    // Told after a folder that holds no input: "no .zt archive in this folder".
    std::string empty_folder_phrase = "no input in this folder";
};

// Runs every input: a folder that could not be listed and an input that
// clashes with an earlier one are told and skipped, a folder without inputs
// told, the others converted.
// With one job the messages stream as they come; with more, each input's
// lines are printed together when it ends. Returns whether every input was
// clean.
bool run_inputs(const std::vector<ListedInput>& inputs, const BatchSettings& settings,
                const ConvertListedInput& convert);

// Whether a failure of an output means that no more outputs fit.
bool is_disk_full(const Status& status);

// Hands every problem on, noting a full disk.
class DiskWatch final : public Reporter {
public:
    explicit DiskWatch(Reporter& next) : next_(next) {}
    void report(const Problem& problem) override
    {
        full_ = full_ || is_disk_full(problem.status);
        next_.report(problem);
    }
    bool disk_full() const { return full_; }

private:
    Reporter& next_;
    bool full_ = false;
};

// Makes the folder of the outputs, when the run writes under an output
// folder, just before the first output; a folder that cannot be made fails
// that output as open_failed.
class FolderMakingSink final : public OutputSink {
public:
    FolderMakingSink(OutputSink& next, std::string folder) : next_(next), folder_(std::move(folder)) {}
    Status write_file(const std::string& path, const ByteSpan* pieces, size_t count) override;
    Status write_file_streamed(const std::string& path, const ByteSpan* head, size_t head_count,
                               BodySource& body) override;

private:
    Status make_folder();

    OutputSink& next_;
    std::string folder_;
    bool made_ = false;
};

} // namespace kit

