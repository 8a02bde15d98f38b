// Throughput of each decoding stage on corpus pictures, in bytes of the
// stage's output per second.
//
//   stages [benchmark flags] FILE.hg3...   (the first picture of each file)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/hg3_blocks.h"
#include "common/bmp_writer.h"
#include "common/file_io.h"
#include "common/inflate.h"
#include "decode/image_block.h"
#include "decode/planes.h"
#include "decode/zero_runs.h"

namespace {

struct Sample {
    std::string name;
    std::vector<uint8_t> file;
    bench::PictureBlock block;
    kit::ByteBuffer data, control, expanded, picture;
};

// Accepts every file and keeps nothing, so that the BMP writer's own work is measured.
class DiscardingSink final : public kit::OutputSink {
public:
    kit::Status write_file(const std::string&, const kit::ByteSpan* pieces, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            benchmark::DoNotOptimize(pieces[i].data);
        return {};
    }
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
            if (kit::inflate_zlib({s.block.packed_1, s.block.packed_size_1}, s.block.size_1, out) != kit::Error::none)
                return fail(state, "inflate");
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.data.size());
    });
    benchmark::RegisterBenchmark((prefix + "inflate_control").c_str(), [&s](benchmark::State& state) {
        for (auto _ : state) {
            kit::ByteBuffer out;
            if (kit::inflate_zlib({s.block.packed_2, s.block.packed_size_2}, s.block.size_2, out) != kit::Error::none)
                return fail(state, "inflate");
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.control.size());
    });
    benchmark::RegisterBenchmark((prefix + "expand_zero_runs").c_str(), [&s](benchmark::State& state) {
        for (auto _ : state) {
            kit::ByteBuffer out;
            if (kit::expand_zero_runs(s.data.data(), uint32_t(s.data.size()), s.control.data(),
                                      uint32_t(s.control.size()), UINT32_MAX, out) != kit::Error::none)
                return fail(state, "expand");
            benchmark::DoNotOptimize(out.data());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.expanded.size());
    });
    benchmark::RegisterBenchmark((prefix + "unpack_planes").c_str(), [&s](benchmark::State& state) {
        // The output buffer is allocated once: fresh memory is the cost of
        // the first touch, which the whole-process timings show.
        kit::ByteBuffer out;
        if (!out.allocate(s.expanded.size()))
            return fail(state, "memory");
        for (auto _ : state) {
            if (kit::unpack_planes(s.expanded.data(), uint32_t(s.expanded.size()), out.data(), s.block.width,
                                   s.block.height, s.block.bytes_per_pixel) != kit::Error::none)
                return fail(state, "unpack");
            benchmark::DoNotOptimize(out.data());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.expanded.size());
    });
    benchmark::RegisterBenchmark((prefix + "write_bmp").c_str(), [&s](benchmark::State& state) {
        DiscardingSink sink;
        for (auto _ : state) {
            if (!kit::write_bmp(sink, "x.bmp", s.picture.data(), uint32_t(s.picture.size()), s.block.width,
                                s.block.height, s.block.bytes_per_pixel, 0)
                     .ok())
                return fail(state, "write");
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.picture.size());
    });
    benchmark::RegisterBenchmark((prefix + "decode_image_block").c_str(), [&s](benchmark::State& state) {
        const uint8_t* start = s.block.packed_1;
        const size_t length = size_t(s.block.packed_size_1) + s.block.packed_size_2;
        const kit::PictureGeometry geometry{s.block.width, s.block.height, s.block.bytes_per_pixel};
        const kit::BlockSizes sizes{s.block.packed_size_1, s.block.size_1, s.block.packed_size_2, s.block.size_2};
        for (auto _ : state) {
            kit::MemoryReader reader(start, length);
            kit::ByteBuffer picture;
            if (kit::decode_image_block(reader, geometry, sizes, UINT32_MAX, picture) != kit::Error::none)
                return fail(state, "decode");
            benchmark::DoNotOptimize(picture.data());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * s.picture.size());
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
    return kit::inflate_zlib({b.packed_1, b.packed_size_1}, b.size_1, s.data) == kit::Error::none &&
           kit::inflate_zlib({b.packed_2, b.packed_size_2}, b.size_2, s.control) == kit::Error::none &&
           kit::expand_zero_runs(s.data.data(), uint32_t(s.data.size()), s.control.data(), uint32_t(s.control.size()),
                                 UINT32_MAX, s.expanded) == kit::Error::none &&
           s.picture.allocate(s.expanded.size()) &&
           kit::unpack_planes(s.expanded.data(), uint32_t(s.expanded.size()), s.picture.data(), b.width, b.height,
                              b.bytes_per_pixel) == kit::Error::none;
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
