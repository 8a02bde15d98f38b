// Times whole processes, one per corpus item as users run them, and prints
// medians per category and for the whole corpus.
//
//   timer REPEATS PLAN
//
// PLAN has one line per item and program, fields separated by tabs:
//   category  item  program  argv0  argv1 ...
// Every repetition runs every line once; the programs of an item run one
// after another in an order that rotates with the repetition, so that a
// slow phase of the machine does not fall on one program alone. A first
// pass warms the page cache and is not counted. Peak memory is the largest
// resident set (wait4) of a program over the items of a category.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Line {
    std::string category, item, program;
    std::vector<std::string> argv;
};

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Runs one process; returns its wall time in seconds, or -1 on failure.
double run(const Line& line, long& max_rss_kb)
{
    std::vector<char*> argv;
    for (const std::string& arg : line.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double elapsed = now() - start;
    posix_spawn_file_actions_destroy(&actions);
    max_rss_kb = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s REPEATS PLAN\n", argv[0]);
        return 2;
    }
    const int repeats = std::max(1, std::atoi(argv[1]));
    std::ifstream plan(argv[2]);
    std::vector<Line> lines;
    for (std::string text; std::getline(plan, text);) {
        std::istringstream fields(text);
        Line line;
        std::getline(fields, line.category, '\t');
        std::getline(fields, line.item, '\t');
        std::getline(fields, line.program, '\t');
        for (std::string arg; std::getline(fields, arg, '\t');)
            line.argv.push_back(arg);
        if (!line.argv.empty())
            lines.push_back(line);
    }
    std::vector<std::string> programs, categories;
    for (const Line& line : lines) {
        if (std::find(programs.begin(), programs.end(), line.program) == programs.end())
            programs.push_back(line.program);
        if (std::find(categories.begin(), categories.end(), line.category) == categories.end())
            categories.push_back(line.category);
    }
    // Lines grouped by item, in plan order.
    std::vector<std::vector<size_t>> items;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 0 || lines[i].item != lines[i - 1].item)
            items.emplace_back();
        items.back().push_back(i);
    }

    // sums[program][category][repeat], and the whole corpus as category "".
    std::map<std::string, std::map<std::string, std::vector<double>>> sums;
    std::map<std::string, std::map<std::string, long>> peak_kb;
    for (int repeat = -1; repeat < repeats; ++repeat) {
        std::map<std::string, std::map<std::string, double>> pass;
        for (const auto& item : items) {
            for (size_t k = 0; k < item.size(); ++k) {
                const Line& line = lines[item[(k + size_t(repeat + 1)) % item.size()]];
                long rss = 0;
                const double seconds = run(line, rss);
                if (seconds < 0) {
                    std::fprintf(stderr, "failed: %s on %s\n", line.program.c_str(), line.item.c_str());
                    return 1;
                }
                pass[line.program][line.category] += seconds;
                pass[line.program][""] += seconds;
                long& peak = peak_kb[line.program][line.category];
                peak = std::max(peak, rss);
            }
        }
        if (repeat < 0)
            continue;
        for (auto& [program, by_category] : pass)
            for (auto& [category, seconds] : by_category)
                sums[program][category].push_back(seconds);
    }

    categories.push_back("");
    std::printf("%-14s", "category");
    for (const std::string& program : programs)
        std::printf(" %12s", (program + " ms").c_str());
    for (size_t p = 1; p < programs.size(); ++p)
        std::printf(" %16s", (programs[0] + "/" + programs[p]).c_str());
    std::printf("   spread of %s\n", programs[0].c_str());
    for (const std::string& category : categories) {
        std::printf("%-14s", category.empty() ? "whole corpus" : category.c_str());
        std::vector<double> medians;
        for (const std::string& program : programs) {
            medians.push_back(median(sums[program][category]));
            std::printf(" %12.1f", medians.back() * 1e3);
        }
        for (size_t p = 1; p < programs.size(); ++p)
            std::printf(" %16.3f", medians[0] / medians[p]);
        const auto& first = sums[programs[0]][category];
        const auto [low, high] = std::minmax_element(first.begin(), first.end());
        std::printf("   %+.0f%% .. %+.0f%%\n", (*low / medians[0] - 1) * 100, (*high / medians[0] - 1) * 100);
    }
    std::printf("\npeak resident memory, MiB (largest over the items of a category)\n%-14s", "category");
    for (const std::string& program : programs)
        std::printf(" %12s", program.c_str());
    std::printf("\n");
    categories.pop_back();
    for (const std::string& category : categories) {
        std::printf("%-14s", category.c_str());
        for (const std::string& program : programs)
            std::printf(" %12.1f", peak_kb[program][category] / 1024.0);
        std::printf("\n");
    }
    std::printf("(%d repetitions after one warm-up pass; spread: fastest and slowest repetition against the median)\n",
                repeats);
    return 0;
}
