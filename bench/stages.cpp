// Throughput of each decoding stage on corpus pictures, in bytes of the
// stage's output per second.
//
//   stages [benchmark flags] FILE.hg3...   (the first picture of each file)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "inflate/inflate.h"
#include "base/input.h"
#include "bench/hg3_blocks.h"
#include "picture_files/bmp_writer.h"
#include "picture_files/picture_file.h"
#include "decode/image_block.h"
#include "decode/zero_runs.h"
#include "output/output_sink.h"

namespace {

// Takes every piece of a file as the file sink would, and keeps none: the
// cost of producing a file's bytes without the file system's.
class DiscardingSink final : public kit::OutputSink {
public:
    kit::Status write_file(const std::string&, const kit::ByteSpan* pieces, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            benchmark::DoNotOptimize(pieces[i].data);
        return {};
    }
    kit::Status write_file_streamed(const std::string&, const kit::ByteSpan*, size_t, kit::BodySource& body) override
    {
        for (uint64_t left = body.size(); left > 0;) {
            const kit::ByteSpan piece = body.next();
            if (piece.size == 0)
                return kit::Error::write_failed;
            benchmark::DoNotOptimize(piece.data[piece.size - 1]);
            left -= std::min<uint64_t>(piece.size, left);
        }
        return {};
    }
};

struct Sample {
    std::string name;
    std::vector<uint8_t> file;
    bench::PictureBlock block;
    kit::ByteBuffer data, control;
    kit::CheckedBlock checked;

    kit::PictureGeometry geometry() const { return {block.width, block.height, block.bytes_per_pixel}; }
    kit::BlockSizes sizes() const { return {block.data_packed_size, block.data_size, block.control_packed_size, block.control_size}; }
};

void fail(benchmark::State& state, const char* what)
{
    state.SkipWithError(what);
}

void register_sample(Sample& s)
{
    const std::string prefix = s.name + "/";
    benchmark::RegisterBenchmark((prefix + "inflate_data").c_str(), [&s](benchmark::State& state) {
        for (auto _ : state) {
            kit::ByteBuffer out;
            if (kit::inflate_zlib({s.block.packed_data, s.block.data_packed_size}, s.block.data_size, out) != kit::Error::none)
                return fail(state, "inflate");
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.data.size());
    });
    benchmark::RegisterBenchmark((prefix + "inflate_control").c_str(), [&s](benchmark::State& state) {
        for (auto _ : state) {
            kit::ByteBuffer out;
            if (kit::inflate_zlib({s.block.packed_control, s.block.control_packed_size}, s.block.control_size, out) != kit::Error::none)
                return fail(state, "inflate");
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.control.size());
    });
    benchmark::RegisterBenchmark((prefix + "decode_image_block").c_str(), [&s](benchmark::State& state) {
        // Reading, inflating and checking the runs to T: all that comes
        // before the first row.
        for (auto _ : state) {
            const kit::ByteSpan packed{s.block.packed_data, size_t(s.block.data_packed_size) + s.block.control_packed_size};
            kit::CheckedBlock block;
            if (kit::decode_image_block(packed, s.geometry(), s.sizes(), UINT32_MAX, block) != kit::Error::none)
                return fail(state, "decode");
            benchmark::DoNotOptimize(block.expanded_length);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.checked.expanded_length);
    });
    benchmark::RegisterBenchmark((prefix + "check_zero_runs").c_str(), [&s](benchmark::State& state) {
        for (auto _ : state) {
            uint32_t total = 0;
            kit::ByteBuffer runs;
            kit::RunCursor quarters[4];
            if (kit::check_zero_runs(s.checked.data.data(), uint32_t(s.checked.data.size()),
                                     s.checked.control.data(), uint32_t(s.checked.control.size()), UINT32_MAX,
                                     total, runs, quarters) != kit::Error::none)
                return fail(state, "runs");
            benchmark::DoNotOptimize(total);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.checked.expanded_length);
    });
    benchmark::RegisterBenchmark((prefix + "run_planes").c_str(), [&s](benchmark::State& state) {
        // The four planes produced from the runs, a window at a time.
        const size_t groups = (size_t(s.checked.expanded_length) + 3) / 4;
        for (auto _ : state) {
            kit::RunPlanes planes(s.checked);
            if (planes.allocate() != kit::Error::none)
                return fail(state, "memory");
            for (size_t group = 0; group < groups; group += kit::RunPlanes::window_groups)
                benchmark::DoNotOptimize(planes.window(group).plane[3]);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.checked.expanded_length);
    });
    benchmark::RegisterBenchmark((prefix + "picture_rows").c_str(), [&s](benchmark::State& state) {
        // After the check: the runs, planes, zigzag and deltas, into the
        // BMP file's padded rows a chunk at a time, as the file gets them.
        DiscardingSink sink;
        for (auto _ : state) {
            if (!kit::write_bare_picture(sink, "p.bmp", s.checked, s.geometry()).ok())
                return fail(state, "rows");
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.checked.expanded_length);
    });
    benchmark::RegisterBenchmark((prefix + "decoding_chain").c_str(), [&s](benchmark::State& state) {
        // Everything after inflation: the check of the runs to T, then the
        // runs, planes, zigzag, deltas and BMP rows, without the file.
        // The sample's block is checked again in every pass, to the same
        // total and cursors.
        DiscardingSink sink;
        kit::CheckedBlock& block = s.checked;
        for (auto _ : state) {
            if (kit::check_zero_runs(block.data.data(), uint32_t(block.data.size()), block.control.data(),
                                     uint32_t(block.control.size()), UINT32_MAX, block.expanded_length,
                                     block.runs, block.quarters) != kit::Error::none ||
                !kit::write_bare_picture(sink, "p.bmp", block, s.geometry()).ok())
                return fail(state, "chain");
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.checked.expanded_length);
    });
    benchmark::RegisterBenchmark((prefix + "canvas_rows").c_str(), [&s](benchmark::State& state) {
        // Edition 1.03's way after the check, the canvas of the picture's
        // own size, without the file.
        DiscardingSink sink;
        const kit::Placement placement{s.block.width, s.block.height, 0, 0};
        for (auto _ : state) {
            if (!kit::place_on_canvas(sink, "p.bmp", s.checked, s.geometry(), placement, UINT32_MAX).ok())
                return fail(state, "canvas");
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.checked.expanded_length);
    });
    benchmark::RegisterBenchmark((prefix + "write_bare_picture").c_str(), [&s](benchmark::State& state) {
        // The rows reconstructed on their way into a real file.
        const std::string path = (std::filesystem::temp_directory_path() / "kit-stages.bmp").string();
        kit::FileSink sink;
        for (auto _ : state) {
            if (!kit::write_bare_picture(sink, path, s.checked, s.geometry()).ok())
                return fail(state, "write");
        }
        std::filesystem::remove(path);
        state.SetBytesProcessed(int64_t(state.iterations()) * s.checked.expanded_length);
    });
}

bool load(Sample& s, const char* path)
{
    FILE* in = std::fopen(path, "rb");
    if (!in)
        return false;
    for (int c; (c = std::fgetc(in)) != EOF;)
        s.file.push_back(uint8_t(c));
    std::fclose(in);
    const auto blocks = bench::find_picture_blocks(s.file.data(), s.file.size());
    if (blocks.empty())
        return false;
    s.block = blocks.front();
    std::string name = path;
    name = name.substr(name.rfind('/') + 1);
    s.name = name.substr(0, name.rfind('.'));
    const bench::PictureBlock& b = s.block;
    const kit::ByteSpan packed{b.packed_data, size_t(b.data_packed_size) + b.control_packed_size};
    return kit::inflate_zlib({b.packed_data, b.data_packed_size}, b.data_size, s.data) == kit::Error::none &&
           kit::inflate_zlib({b.packed_control, b.control_packed_size}, b.control_size, s.control) == kit::Error::none &&
           kit::decode_image_block(packed, s.geometry(), s.sizes(), UINT32_MAX, s.checked) == kit::Error::none;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<Sample> samples(size_t(argc > 1 ? argc - 1 : 0));
    for (int i = 1; i < argc; ++i) {
        if (!load(samples[size_t(i - 1)], argv[i])) {
            std::fprintf(stderr, "%s: no picture to measure\n", argv[i]);
            return 1;
        }
        register_sample(samples[size_t(i - 1)]);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
