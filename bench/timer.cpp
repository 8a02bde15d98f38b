// Times whole processes, one per corpus item as users run them, and prints
// medians of wall time and of CPU time (user + system) per category and
// for the whole corpus, and each program's ratios to the baselines.
//
//   timer REPEATS PLAN [BASELINE...]
//
// PLAN has one line per item and program, fields separated by tabs:
//   category  item  program  [rm=PATH ...]  argv0  argv1 ...
// A file named by rm= is removed before each run of its line, outside the
// timed part, so that the run writes its outputs as new files.
// Every repetition runs every line once; the programs of an item run one
// after another in an order that rotates with the repetition, so that a
// slow phase of the machine does not fall on one program alone. A first
// pass warms the page cache and is not counted. Peak memory is the largest
// resident set (wait4) of a program over the items of a category.
// With TIMER_SUMMARY=FILE set, the medians are also written to FILE for
// scripts, one per line, fields separated by tabs:
//   median  program  category  wall_seconds  cpu_seconds
//   ratio   program  baseline  category  wall_ratio  cpu_ratio
// (category "corpus" is the whole corpus).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Line {
    std::string category, item, program;
    std::vector<std::string> removed; // before each run
    std::vector<std::string> argv;
};

struct Times {
    double wall = 0;
    double cpu = 0; // user + system
};

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

double seconds(const timeval& t)
{
    return double(t.tv_sec) + t.tv_usec * 1e-6;
}

// Runs one process; false when it cannot start or does not exit with 0.
bool run(const Line& line, Times& times, long& max_rss_kb)
{
    std::vector<char*> argv;
    for (const std::string& arg : line.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const std::string& path : line.removed)
        std::remove(path.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = now();
    pid_t pid;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return false;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    times.wall = now() - start;
    times.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    max_rss_kb = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Per program and category, one sum per repetition.
using Sums = std::map<std::string, std::map<std::string, std::vector<double>>>;

void print_table(const char* title, const Sums& sums, const std::vector<std::string>& programs,
                 const std::vector<std::string>& categories, double scale, const char* unit)
{
    std::printf("\n%s\n%-14s", title, "category");
    for (const std::string& program : programs)
        std::printf(" %14s", program.c_str());
    std::printf("\n");
    for (const std::string& category : categories) {
        std::printf("%-14s", category.empty() ? "whole corpus" : category.c_str());
        for (const std::string& program : programs) {
            const auto by_program = sums.find(program);
            const auto found = by_program->second.find(category);
            if (found == by_program->second.end())
                std::printf(" %14s", "-");
            else
                std::printf(" %11.2f %-2s", median(found->second) * scale, unit);
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REPEATS PLAN [BASELINE...]\n", argv[0]);
        return 2;
    }
    const int repeats = std::max(1, std::atoi(argv[1]));
    const std::vector<std::string> baselines(argv + 3, argv + argc);
    std::ifstream plan(argv[2]);
    std::vector<Line> lines;
    for (std::string text; std::getline(plan, text);) {
        std::istringstream fields(text);
        Line line;
        std::getline(fields, line.category, '\t');
        std::getline(fields, line.item, '\t');
        std::getline(fields, line.program, '\t');
        for (std::string arg; std::getline(fields, arg, '\t');) {
            if (line.argv.empty() && arg.rfind("rm=", 0) == 0)
                line.removed.push_back(arg.substr(3));
            else
                line.argv.push_back(arg);
        }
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

    // The whole corpus is category "".
    Sums wall, cpu;
    std::map<std::string, std::map<std::string, long>> peak_kb;
    for (int repeat = -1; repeat < repeats; ++repeat) {
        std::map<std::string, std::map<std::string, Times>> pass;
        for (const auto& item : items) {
            for (size_t k = 0; k < item.size(); ++k) {
                const Line& line = lines[item[(k + size_t(repeat + 1)) % item.size()]];
                Times times;
                long rss = 0;
                if (!run(line, times, rss)) {
                    std::fprintf(stderr, "failed: %s on %s\n", line.program.c_str(), line.item.c_str());
                    return 1;
                }
                for (const std::string& category : {line.category, std::string()}) {
                    Times& sum = pass[line.program][category];
                    sum.wall += times.wall;
                    sum.cpu += times.cpu;
                }
                long& peak = peak_kb[line.program][line.category];
                peak = std::max(peak, rss);
            }
        }
        if (repeat < 0)
            continue;
        for (auto& [program, by_category] : pass) {
            for (auto& [category, times] : by_category) {
                wall[program][category].push_back(times.wall);
                cpu[program][category].push_back(times.cpu);
            }
        }
    }

    categories.push_back("");
    FILE* summary = std::getenv("TIMER_SUMMARY") ? std::fopen(std::getenv("TIMER_SUMMARY"), "w") : nullptr;
    const auto category_name = [](const std::string& category) { return category.empty() ? "corpus" : category.c_str(); };
    if (summary)
        for (const std::string& program : programs)
            for (const std::string& category : categories)
                if (!wall[program][category].empty())
                    std::fprintf(summary, "median\t%s\t%s\t%.6f\t%.6f\n", program.c_str(), category_name(category),
                                 median(wall[program][category]), median(cpu[program][category]));
    print_table("wall time (median over the repetitions of the sum over a category's items)", wall, programs,
                categories, 1e3, "ms");
    print_table("CPU time, user + system (the same medians)", cpu, programs, categories, 1e3, "ms");

    for (const std::string& baseline : baselines) {
        if (std::find(programs.begin(), programs.end(), baseline) == programs.end())
            continue;
        std::printf("\nratios to %s, wall / CPU (medians of the ratios of each repetition's sums)\n%-14s",
                    baseline.c_str(), "category");
        for (const std::string& program : programs)
            if (program != baseline)
                std::printf(" %20s", program.c_str());
        std::printf("\n");
        for (const std::string& category : categories) {
            std::printf("%-14s", category.empty() ? "whole corpus" : category.c_str());
            for (const std::string& program : programs) {
                if (program == baseline)
                    continue;
                const auto& mine = wall[program][category];
                const auto& theirs = wall[baseline][category];
                if (mine.empty() || theirs.empty()) {
                    std::printf(" %20s", "-");
                    continue;
                }
                // Pairs from the same repetition: a slow phase of the
                // machine falls on both sides of a ratio.
                std::vector<double> wall_ratio, cpu_ratio;
                for (size_t r = 0; r < mine.size(); ++r) {
                    wall_ratio.push_back(mine[r] / theirs[r]);
                    cpu_ratio.push_back(cpu[program][category][r] / std::max(cpu[baseline][category][r], 1e-9));
                }
                std::printf("        %5.3f / %5.3f", median(wall_ratio), median(cpu_ratio));
                if (summary)
                    std::fprintf(summary, "ratio\t%s\t%s\t%s\t%.6f\t%.6f\n", program.c_str(), baseline.c_str(),
                                 category_name(category), median(wall_ratio), median(cpu_ratio));
            }
            std::printf("\n");
        }
    }

    std::printf("\npeak resident memory, MiB (largest over the items of a category)\n%-14s", "category");
    for (const std::string& program : programs)
        std::printf(" %14s", program.c_str());
    std::printf("\n");
    categories.pop_back();
    for (const std::string& category : categories) {
        std::printf("%-14s", category.c_str());
        for (const std::string& program : programs) {
            const auto found = peak_kb[program].find(category);
            if (found == peak_kb[program].end())
                std::printf(" %14s", "-");
            else
                std::printf(" %14.1f", found->second / 1024.0);
        }
        std::printf("\n");
    }
    std::printf("(%d repetitions after one warm-up pass)\n", repeats);
    if (summary)
        std::fclose(summary);
    return 0;
}
