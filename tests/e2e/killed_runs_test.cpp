// A run killed at any moment of putting its outputs in place: under each
// output's name the old file or the new one in full, and beside it exactly
// what the README says a kill can leave. The program is the tests' own
// build of zadero that announces each step and waits there
// (KIT_OUTPUT_FILE_STEPS), so every step is reached for certain, not by
// the luck of timing.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/encoder.h"

namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::text;

// One run of the stepped zadero in a folder.
class SteppedRun {
public:
    SteppedRun(const std::string& cwd, const std::string& archive, bool named_files, bool close_fails = false)
    {
        int to_child[2], from_child[2], err[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0 || ::pipe(err) != 0)
            throw std::runtime_error("pipe failed");
        const std::string fds = std::to_string(to_child[0]) + "," + std::to_string(from_child[1]);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(err[1], STDERR_FILENO);
            ::setenv("KIT_OUTPUT_FILE_STEPS", fds.c_str(), 1);
            if (named_files)
                ::setenv("KIT_OUTPUT_FILE_NAMED", "1", 1);
            else
                ::unsetenv("KIT_OUTPUT_FILE_NAMED");
            if (close_fails)
                ::setenv("KIT_OUTPUT_FILE_CLOSE_FAILS", "1", 1);
            else
                ::unsetenv("KIT_OUTPUT_FILE_CLOSE_FAILS");
            if (::chdir(cwd.c_str()) != 0)
                ::_exit(126);
            ::execl(ZADERO_WITH_STEPS_PATH, ZADERO_WITH_STEPS_PATH, archive.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        ::close(err[1]);
        go_ = to_child[1];
        steps_ = ::fdopen(from_child[0], "r");
        err_ = err[0];
    }
    ~SteppedRun()
    {
        if (pid_ > 0)
            kill();
        ::close(go_);
        std::fclose(steps_);
        ::close(err_);
    }

    // The step that the program waits at, or "" once it has ended.
    std::string step()
    {
        char line[64];
        if (!std::fgets(line, sizeof line, steps_))
            return {};
        std::string name = line;
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        return name;
    }
    void go()
    {
        const char byte = 1;
        ASSERT_EQ(::write(go_, &byte, 1), 1);
    }
    void kill()
    {
        ::kill(pid_, SIGKILL);
        wait();
    }
    // The exit status, with the messages in err().
    int wait()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        char buffer[4096];
        for (ssize_t count; (count = ::read(err_, buffer, sizeof buffer)) > 0;)
            err_text_.append(buffer, size_t(count));
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    const std::string& err() const { return err_text_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    std::FILE* steps_ = nullptr;
    int err_ = -1;
    std::string err_text_;
};

// The two outputs of the archive: the first replaces an existing file, the
// second is new.
const std::string replaced = "pack+000+a.bin";
const std::string fresh = "pack+001+b.bin";

class KilledRuns : public e2e::ScratchTest, public testing::WithParamInterface<bool> {
protected:
    bool named_files() const { return GetParam(); }

    void SetUp() override { prepare(); }
    void prepare()
    {
        scratch_.clear();
        write("pack.zt", testkit::build_zt({testkit::zt_entry("a.bin", new_a), testkit::zt_entry("b.bin", new_b)}));
        write(replaced, old_a);
    }

    // The files beside the archive and the outputs: temporary ones.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const std::string& name : listing())
            if (name != "pack.zt" && name != replaced && name != fresh)
                names.push_back(name);
        return names;
    }

    // What a kill at step may leave under the outputs' names and beside
    // them, as the README says: for the output being put in place,
    //   unnamed files: nothing before it is linked or named; the new output
    //     under .kit... from naming to the exchange, then the old file until
    //     it is removed; a new output is linked to its name, nothing beside;
    //   named files: the temporary file from its creation on, holding the
    //     new output once written, then the old file after the exchange.
    // output is 0 for the replaced output, 1 for the new one.
    void expect_state(size_t output, const std::string& step, bool killed)
    {
        SCOPED_TRACE("output " + std::to_string(output) + ", " + (killed ? "killed at " : "held at ") + step);
        const bool placed_a = output > 0 || step == "exchanged";
        const bool placed_b = output == 1 && step == "linked";
        EXPECT_EQ(read(replaced), placed_a ? new_a : old_a);
        if (placed_b) {
            EXPECT_EQ(read(fresh), new_b);
        } else {
            EXPECT_FALSE(fs::exists(path(fresh)));
        }

        std::optional<Bytes> left; // the content of the one temporary file, if any
        const Bytes& written = output == 0 ? new_a : new_b;
        if (step == "exchanged")
            left = old_a;
        else if (step == "named" || step == "closed" || (named_files() && (step == "written" || step == "looked")))
            left = written;
        else if (named_files() && step == "created")
            left = Bytes{};
        const std::vector<std::string> names = leftovers();
        ASSERT_EQ(names.size(), left ? 1u : 0u) << (names.empty() ? "" : names[0]);
        if (left) {
            EXPECT_TRUE(std::regex_match(names[0], std::regex("\\.kit[0-9]+-[0-9a-z]{8}"))) << names[0];
            EXPECT_EQ(read(names[0]), *left);
        }
    }

    const Bytes old_a = testkit::pattern_bytes(3000, 1);
    const Bytes new_a = testkit::pattern_bytes(200000, 2);
    const Bytes new_b = testkit::pattern_bytes(150000, 3);
};

// The steps, held one after the other, and then the kill at each of them.
TEST_P(KilledRuns, NameHoldsTheOldOrTheNewFileAndOnlyTheListedFilesAreLeft)
{
    // A run held at every step: the steps each output goes through, and
    // the folder at each moment.
    std::vector<std::pair<size_t, std::string>> steps;
    {
        SteppedRun run(scratch_.root().string(), "pack.zt", named_files());
        size_t output = 0;
        for (std::string step; !(step = run.step()).empty(); run.go()) {
            if (step == "created" && !steps.empty())
                ++output;
            steps.emplace_back(output, step);
            expect_state(output, step, false);
        }
        EXPECT_EQ(run.wait(), 0) << run.err();
        EXPECT_EQ(read(replaced), new_a);
        EXPECT_EQ(read(fresh), new_b);
        EXPECT_TRUE(leftovers().empty());
    }
    std::vector<std::string> order;
    for (const auto& step : steps)
        order.push_back(std::to_string(step.first) + " " + step.second);
    if (named_files()) {
        EXPECT_EQ(order, (std::vector<std::string>{"0 created", "0 written", "0 looked", "0 closed", "0 exchanged",
                                                   "1 created", "1 written", "1 looked", "1 closed"}));
    } else {
        // A new output gets no temporary name at all.
        EXPECT_EQ(order, (std::vector<std::string>{"0 created", "0 written", "0 looked", "0 named", "0 closed",
                                                   "0 exchanged", "1 created", "1 written", "1 looked", "1 linked"}));
    }

    for (size_t kill_at = 0; kill_at < steps.size(); ++kill_at) {
        prepare();
        SteppedRun run(scratch_.root().string(), "pack.zt", named_files());
        for (size_t i = 0; i < kill_at; ++i) {
            ASSERT_EQ(run.step(), steps[i].second);
            run.go();
        }
        ASSERT_EQ(run.step(), steps[kill_at].second);
        run.kill();
        expect_state(steps[kill_at].first, steps[kill_at].second, true);
    }
}

// A folder under an output's name is never moved, not even for a moment: at
// every step it is where it was, with what it holds, and the run ends with
// the message it always had.
TEST_P(KilledRuns, FolderUnderAnOutputsNameIsNeverMoved)
{
    scratch_.clear();
    write("pack.zt", testkit::build_zt({testkit::zt_entry("a.bin", new_a)}));
    write(replaced + "/precious", text("keep me"));
    const auto folder_is_in_place = [&] {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(path(replaced))));
        EXPECT_EQ(read(replaced + "/precious"), text("keep me"));
    };

    std::vector<std::string> steps;
    {
        SteppedRun run(scratch_.root().string(), "pack.zt", named_files());
        for (std::string step; !(step = run.step()).empty(); run.go()) {
            steps.push_back(step);
            folder_is_in_place();
        }
        EXPECT_EQ(run.wait(), 255);
        EXPECT_EQ(run.err(), "Could not open " + replaced + " (Is a directory)\n");
        EXPECT_EQ(listing(), (std::set<std::string>{"pack.zt", replaced}));
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"created", "written"}));
    for (size_t kill_at = 0; kill_at < steps.size(); ++kill_at) {
        SteppedRun run(scratch_.root().string(), "pack.zt", named_files());
        for (size_t i = 0; i < kill_at; ++i) {
            ASSERT_EQ(run.step(), steps[i]);
            run.go();
        }
        ASSERT_EQ(run.step(), steps[kill_at]);
        run.kill();
        folder_is_in_place();
        // Named files leave their temporary file, as any kill does there.
        for (const std::string& name : listing()) {
            if (name != "pack.zt" && name != replaced) {
                EXPECT_TRUE(named_files()) << "left " << name;
                fs::remove(path(name));
            }
        }
    }
}

// A file that comes under a new output's name between the look and the
// link is replaced like any other, and nothing is left beside it.
TEST_P(KilledRuns, FileThatTakesTheNameAfterTheLookIsReplaced)
{
    SteppedRun run(scratch_.root().string(), "pack.zt", named_files());
    int created = 0;
    for (std::string step; !(step = run.step()).empty(); run.go()) {
        created += step == "created";
        if (created == 2 && step == "looked")
            write(fresh, text("came in between"));
    }
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(read(fresh), new_b);
    EXPECT_TRUE(leftovers().empty());
}

// A close that fails once the output is complete (as a network file system
// can report a write that failed) leaves nothing of the new file: the old
// file stays under a replaced output's name, and a new output's name, to
// which the file was already linked, is removed again.
TEST_P(KilledRuns, CloseThatFailsLeavesNothingOfTheNewFile)
{
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "replacing" : "new");
        prepare();
        if (!replacing)
            fs::remove(path(replaced));
        SteppedRun run(scratch_.root().string(), "pack.zt", named_files(), true);
        for (std::string step; !(step = run.step()).empty(); run.go()) {
        }
        EXPECT_EQ(run.wait(), 255);
        EXPECT_EQ(run.err(), "Could not write " + replaced + " (Input/output error)\n");
        EXPECT_EQ(listing(), replacing ? (std::set<std::string>{"pack.zt", replaced}) : std::set<std::string>{"pack.zt"});
        if (replacing) {
            EXPECT_EQ(read(replaced), old_a);
        }
    }
}

// What a killed run left beside its outputs is removed by the next run
// that writes into the folder; what a run still alive holds there stays.
TEST_P(KilledRuns, NextRunRemovesWhatAKilledRunLeftButNotWhatALiveRunHolds)
{
    // The first output, complete under its temporary name, just before it
    // is exchanged with the old file.
    const std::string held_at = named_files() ? "closed" : "named";
    const auto hold = [&](SteppedRun& run) {
        for (std::string step; (step = run.step()) != held_at; run.go())
            ASSERT_FALSE(step.empty()) << "the run ended before " << held_at;
    };
    write("other.zt", testkit::build_zt({testkit::zt_entry("c.bin", text("c"))}));
    const auto temporaries = [&] {
        std::vector<std::string> names;
        for (const std::string& name : listing())
            if (name.rfind(".kit", 0) == 0)
                names.push_back(name);
        return names;
    };
    const auto extract_other = [&] {
        SteppedRun other(scratch_.root().string(), "other.zt", named_files());
        for (std::string step; !(step = other.step()).empty(); other.go()) {
        }
        EXPECT_EQ(other.wait(), 0) << other.err();
    };
    {
        SteppedRun killed(scratch_.root().string(), "pack.zt", named_files());
        hold(killed);
        killed.kill();
    }
    ASSERT_EQ(temporaries().size(), 1u);
    {
        SteppedRun alive(scratch_.root().string(), "pack.zt", named_files());
        hold(alive);
        extract_other();
        // The killed run's file is gone; the live run's stays, and the run
        // puts it in place.
        const std::vector<std::string> left = temporaries();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_NE(left[0].find(".kit" + std::to_string(alive.pid()) + "-"), std::string::npos) << left[0];
        for (alive.go(); !alive.step().empty(); alive.go()) {
        }
        EXPECT_EQ(alive.wait(), 0) << alive.err();
    }
    EXPECT_TRUE(temporaries().empty());
    EXPECT_EQ(read(replaced), new_a);
    EXPECT_EQ(read("other+000+c.bin"), text("c"));
}

INSTANTIATE_TEST_SUITE_P(Files, KilledRuns, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "named" : "unnamed"; });

} // namespace
