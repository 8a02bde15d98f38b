/*
 * Runs a conversion over a list of inputs, on the calling thread or on several workers, while a
 * status line and the inputs' messages share the standard error stream. Workers draw indices from
 * one counter and gather each input's lines, so that these come out together; a single job passes
 * them on at once. The console erases the status line before it prints and draws it again
 * afterwards, under one mutex. The columns drawn sit in an atomic outside the console, where the
 * signal handler can reach them without the mutex. A full disk keeps further inputs from starting.
 * The sink at the end puts off making its folder until the first file is written.
 */
#include "program/batch_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "base/strings.h"
#include "program/stderr_reporter.h"

namespace kit {

namespace {

bool stderr_is_terminal()
{
#ifdef _WIN32
    return ::_isatty(::_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

// Columns of the terminal on the standard error stream, 80 when it does not say.
size_t terminal_width()
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    // The visible window counts, not the screen buffer, and both its edges are inclusive: Left 0
    // and Right 119 make 120 columns.
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return size_t(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    // A terminal may answer with 0 columns when its size was never set; that too falls through to
    // 80.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

void write_stderr(const std::string& text)
{
    write_error_stream(text);
}

// Lines passed on to the console as they come (one job).
class StreamedLines final : public MessageLines {
public:
    explicit StreamedLines(ProgressConsole& console) : console_(console) {}
    void line(const std::string& text) override { console_.print(text + "\n"); }

private:
    ProgressConsole& console_;
};

// Lines kept until their input ends (several jobs).
class GatheredLines final : public MessageLines {
public:
    void line(const std::string& text) override { text_ += text + "\n"; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Sets the thread's message lines for the life of the object.
class ThreadLines {
public:
    // The lines set before are kept and put back by the destructor, so these objects may nest but
    // must end in reverse order on the thread that made them.
    explicit ThreadLines(MessageLines& lines) : previous_(set_thread_message_lines(&lines)) {}
    ~ThreadLines() { set_thread_message_lines(previous_); }
    ThreadLines(const ThreadLines&) = delete;
    ThreadLines& operator=(const ThreadLines&) = delete;

private:
    MessageLines* previous_;
};

// What the listing already found out is settled first, without calling convert: a failure or a
// clash is a problem, while an empty folder is only reported and counts as clean.
InputOutcome run_one(const std::vector<ListedInput>& inputs, size_t index, const BatchSettings& settings,
                     const ConvertListedInput& convert)
{
    const ListedInput& input = inputs[index];
    if (!input.listing_failure.ok()) {
        print_line(describe_file_failure(input.path, input.listing_failure));
        return InputOutcome::problems;
    }
    if (input.empty_folder) {
        print_line(escape_for_terminal(input.path) + ": " + settings.empty_folder_phrase);
        return InputOutcome::clean;
    }
    if (input.clash != ListedInput::Clash::none) {
        print_line(describe_clash(input, inputs[input.clashes_with]));
        return InputOutcome::problems;
    }
    return convert(input);
}

// The columns of the status line on the terminal, for the handler of
// SIGINT and SIGTERM, which may only write.
std::atomic<size_t> drawn_columns{0};

void write_raw(const char* text, size_t size)
{
#ifdef _WIN32
    ::_write(2, text, unsigned(size));
#else
    // write may take only part of the bytes, so the rest is offered again; an error ends the loop,
    // since a handler has nobody to report it to.
    while (size > 0) {
        const ssize_t count = ::write(STDERR_FILENO, text, size);
        if (count <= 0)
            return;
        text += count;
        size -= size_t(count);
    }
#endif
}

void write_spaces(size_t count)
{
    // A static array, because the signal handler must not allocate a string; sizeof also counts
    // the terminating zero, hence the 1 taken off.
    static const char spaces[] = "                                                                ";
    for (; count > 0;) {
        const size_t chunk = std::min(count, sizeof spaces - 1);
        write_raw(spaces, chunk);
        count -= chunk;
    }
}

extern "C" void clear_status_line_and_end(int signal_number)
{
    const size_t columns = drawn_columns.exchange(0);
    if (columns > 0) {
        write_raw("\r", 1);
        write_spaces(columns);
        write_raw("\r", 1);
    }
    // With the default action restored, raising the signal again ends the process by that very
    // signal, which its parent can then see.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

using SignalHandler = void (*)(int);
// One pair for the whole process: a second shown console alive at the same time would save this
// file's own handler as the previous one.
SignalHandler previous_interrupt = SIG_DFL, previous_terminate = SIG_DFL;

} // namespace

bool ProgressConsole::wanted(size_t total, bool quiet)
{
    return total > 1 && !quiet && stderr_is_terminal();
}

// Cuts UTF-8 text between characters, judging width by the lead byte alone: 3- and 4-byte
// sequences count as two columns, all else as one. The last column stays free so that the terminal
// doesn't wrap. With width 10 the limit is 9: of five 3-byte characters four fit, giving 12 bytes
// and 8 columns used.
std::string fit_to_columns(const std::string& text, size_t width, size_t* used)
{
    const size_t limit = width > 1 ? width - 1 : 0;
    size_t columns = 0;
    size_t end = 0;
    while (end < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[end]);
        size_t length = 1;
        size_t wide = 1;
        if (lead >= 0xF0) {
            length = 4;
            wide = 2;
        } else if (lead >= 0xE0) {
            length = 3;
            wide = 2;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        // A sequence cut short by the end counts as it stands.
        length = std::min(length, text.size() - end);
        if (columns + wide > limit)
            break;
        columns += wide;
        end += length;
    }
    if (used)
        *used = columns;
    return text.substr(0, end);
}

ProgressConsole::ProgressConsole(bool shown, size_t total) : shown_(shown), total_(total)
{
    if (!shown_)
        return;
    previous_interrupt = std::signal(SIGINT, clear_status_line_and_end);
    previous_terminate = std::signal(SIGTERM, clear_status_line_and_end);
}

ProgressConsole::~ProgressConsole()
{
    clear();
    if (!shown_)
        return;
    std::signal(SIGINT, previous_interrupt == SIG_ERR ? SIG_DFL : previous_interrupt);
    std::signal(SIGTERM, previous_terminate == SIG_ERR ? SIG_DFL : previous_terminate);
}

void ProgressConsole::started(size_t index, const std::string& path)
{
    if (!shown_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    running_.emplace(index, path);
    show_locked(index, path);
}

// Only when the line names the input that ended does it move to one still running; with none left
// it stays until the next start or clear.
void ProgressConsole::ended(size_t index)
{
    if (!shown_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    running_.erase(index);
    if (named_ == index && !running_.empty())
        show_locked(running_.begin()->first, running_.begin()->second);
}

void ProgressConsole::show_locked(size_t index, const std::string& path)
{
    // After clear() nothing may be drawn again, as no later call would be sure to erase it.
    if (ended_)
        return;
    named_ = index;
    status_ = "[" + std::to_string(index + 1) + "/" + std::to_string(total_) + "] " + escape_for_terminal(path);
    erase_locked();
    draw_locked();
}

void ProgressConsole::print(const std::string& lines)
{
    if (lines.empty())
        return;
    // One writer at a time, also without the status line: an input's lines
    // stay together.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!shown_) {
        write_stderr(lines);
        return;
    }
    erase_locked();
    write_stderr(lines);
    if (!ended_)
        draw_locked();
}

void ProgressConsole::clear()
{
    if (!shown_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    erase_locked();
    ended_ = true;
}

void ProgressConsole::erase_locked()
{
    // Taking the count and zeroing it in one step lets either this or the signal handler erase the
    // line, not both.
    const size_t columns = drawn_columns.exchange(0);
    if (columns == 0)
        return;
    write_stderr("\r" + std::string(columns, ' ') + "\r");
}

void ProgressConsole::draw_locked()
{
    // Erasing covers the columns drawn, never more, which would wrap.
    size_t columns = 0;
    const std::string shown = fit_to_columns(status_, terminal_width(), &columns);
    write_stderr(shown);
    std::fflush(stderr);
    drawn_columns = columns;
}

bool is_disk_full(const Status& status)
{
    // The system error is consulted only for failures to open or write; an exhausted quota then
    // counts like a full disk.
    if (status.error != Error::write_failed && status.error != Error::open_failed)
        return false;
#ifdef EDQUOT
    if (status.system_error == EDQUOT)
        return true;
#endif
    return status.system_error == ENOSPC;
}

bool run_inputs(const std::vector<ListedInput>& inputs, const BatchSettings& settings,
                const ConvertListedInput& convert)
{
    ProgressConsole console(ProgressConsole::wanted(inputs.size(), settings.quiet), inputs.size());
    std::atomic<bool> all_clean{true};
    std::atomic<bool> stop{false};
    const auto tell = [&](InputOutcome outcome) {
        if (outcome != InputOutcome::clean)
            all_clean = false;
        if (outcome == InputOutcome::disk_full)
            stop = true;
    };

    // At least one job and no more than there are inputs: 0 jobs become 1, 8 jobs for 3 inputs
    // become 3. An empty list gives 0 workers, takes the first branch and returns true.
    const size_t workers = std::min<size_t>(std::max(settings.jobs, 1u), inputs.size());
    // Each thread keeps its large blocks for its next input (BlockReuse).
    const bool reuse_blocks = inputs.size() > 1;
    if (workers <= 1) {
        StreamedLines lines(console);
        ThreadLines on_this_thread(lines);
        if (reuse_blocks)
            BlockReuse::start();
        for (size_t index = 0; index < inputs.size() && !stop; ++index) {
            console.started(index, inputs[index].path);
            tell(run_one(inputs, index, settings, convert));
            console.ended(index);
        }
        BlockReuse::stop();
    } else {
        std::atomic<size_t> next{0};
        const auto work = [&] {
            if (reuse_blocks)
                BlockReuse::start();
            for (;;) {
                // The atomic increment hands each index to one thread; an index drawn after stop
                // is set is dropped, while conversions under way run to their end.
                const size_t index = next++;
                if (index >= inputs.size() || stop)
                    break;
                GatheredLines lines;
                {
                    ThreadLines on_this_thread(lines);
                    console.started(index, inputs[index].path);
                    tell(run_one(inputs, index, settings, convert));
                }
                console.print(lines.text());
                console.ended(index);
            }
            BlockReuse::stop();
        };
        std::vector<std::thread> threads;
        try {
            for (size_t i = 0; i < workers; ++i)
                threads.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than asked for do the same work.
        }
        // If not even one thread could be started, the calling thread does all the work.
        if (threads.empty())
            work();
        // The threads use this function's locals by reference, so they must be joined before it
        // returns.
        for (std::thread& thread : threads)
            thread.join();
    }
    console.clear();
    return all_clean;
}

Status FolderMakingSink::make_folder()
{
    if (made_ || folder_.empty())
        return {};
    const Status status = make_folders(folder_);
    // Remembered only on success, so that after a failure the next write tries again.
    made_ = status.ok();
    return status;
}

Status FolderMakingSink::write_file(const std::string& path, const ByteSpan* pieces, size_t count)
{
    if (const Status status = make_folder(); !status.ok())
        return status;
    return next_.write_file(path, pieces, count);
}

Status FolderMakingSink::write_file_streamed(const std::string& path, const ByteSpan* head, size_t head_count,
                                             BodySource& body)
{
    if (const Status status = make_folder(); !status.ok())
        return status;
    return next_.write_file_streamed(path, head, head_count, body);
}

} // namespace kit
