// The repacking side of the C interface: a handle over an open container or
// archive that hands its edits to the kit's one writing side (the editors of
// repack/container_editor.h, which rorerar-pack and zadero-pack use too)
// and writes the result through the programs' output side. Only this part
// of the library links the output side: tests/library/imports_test.sh tells
// which objects import file-writing functions.
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/report.h"
#include "containers/catalogue.h"
#include "containers/pixel_formats.h"
#include "edited/conversion.h"
#include "encode/deflate.h"
#include "library/handles.h"
#include "output/output_sink.h"
#include "repack/container_editor.h"
#include "rorerar.h"

namespace {

using kit::Error;
using kit::guarded;
using kit::result_of;

// A problem's message as the programs print it after the input's path.
std::string message_of(const kit::Problem& problem)
{
    // File failures are told by the output path they concern, other problems by the item's where.
    // An empty where leaves the reason alone, with no ": " in front.
    if (kit::is_file_failure(problem.status.error))
        return kit::file_failure_text(problem.output_path, problem.status);
    const std::string reason = kit::reason_text(problem.status.error, problem.detail);
    return problem.where.empty() ? reason : problem.where + ": " + reason;
}

// Keeps the last problem that the editor tells, as a result and a message.
class LastProblem final : public kit::Reporter {
public:
    // Each report overwrites the one before, so after a call that reports several problems only
    // the last can be read back.
    void report(const kit::Problem& problem) override
    {
        error = problem.status.error;
        message = message_of(problem);
    }
    Error error = Error::none;
    std::string message;
};

constexpr size_t first_repack_options_size = sizeof(rorerar_repack_options);

// The defaults go in first, so the range check sees a complete set of options whatever the
// caller's struct supplied.
rorerar_result read_repack_options(const rorerar_repack_options* given, rorerar_repack_options& options)
{
    rorerar_default_repack_options(&options);
    if (!kit::take_sized(given, first_repack_options_size, options))
        return RORERAR_INVALID_ARGUMENT;
    // The level is compared as unsigned, so a caller's -1 arrives as 4294967295 and is refused,
    // and the later cast to int cannot go negative. A recompress of 2 is refused rather than read
    // as true.
    const bool in_range = options.level <= uint32_t(kit::MAX_DEFLATE_LEVEL) && options.recompress <= 1;
    return in_range ? RORERAR_OK : RORERAR_INVALID_ARGUMENT;
}

} // namespace

// A handle is in one of three states: open for edits (finished is false), written (finished, with
// final_result still RORERAR_OK and bytes filled), or spoiled (finished, with final_result an
// error). The order of the members matters: problems is built on last, so last comes first, and
// the editors that are given problems come after both and are destroyed before them.
struct rorerar_repack {
    kit::RepackSettings settings;
    LastProblem last;
    kit::ProblemLog problems{last};
    // One of the two, over the borrowed handle's bytes.
    std::optional<kit::ContainerEditor> image;
    std::optional<kit::ArchiveEditor> archive;
    // One flag for each catalogue item, set only once the editor has taken the edit, so a refused
    // replacement can be tried again.
    std::vector<bool> replaced;
    // Set once the editor has refused or the container is written: every
    // later call gives it.
    bool finished = false;
    rorerar_result final_result = RORERAR_OK;
    // Filled once by finish(); the size, write and file calls all read it, so they agree on the
    // same result.
    std::vector<uint8_t> bytes;

    // One of the two editors must already exist, as neither optional is checked when both are
    // empty. open_repack asks for the catalogue only after make has built one.
    const kit::Catalogue& catalogue() const { return image ? image->catalogue() : archive->catalogue(); }

    // A problem of the call alone, which leaves the handle as it was.
    rorerar_result refuse(rorerar_result result, const std::string& where, Error error, const std::string& detail)
    {
        // The third field is the output path, empty here because no file is involved. Neither
        // finished nor final_result is touched, so editing can go on.
        last.report({where, kit::Status(error), {}, detail});
        return result;
    }
    rorerar_result refuse(const std::string& where, Error error, const std::string& detail = {})
    {
        return refuse(result_of(error), where, error, detail);
    }

    // The editor's refusal, which it keeps: the container can no longer be
    // written.
    rorerar_result spoiled()
    {
        finished = true;
        // With no problem told there is no error to translate, but the call must still fail, so
        // the result becomes RORERAR_UNKNOWN_ERROR.
        final_result = last.error == Error::none ? RORERAR_UNKNOWN_ERROR : result_of(last.error);
        return final_result;
    }

    // An edit that the editor did not take: refused alone, the handle as it
    // was, or the end of the editing.
    rorerar_result not_taken()
    {
        // The editor itself decides whether the edit alone failed. If it is no longer usable, the
        // handle is closed to further edits through spoiled().
        const bool usable = image ? image->usable() : archive->usable();
        return usable ? result_of(last.error) : spoiled();
    }

    // The first call that needs the container writes it.
    rorerar_result finish()
    {
        if (finished)
            return final_result;
        // An earlier refused edit may have left its error here, such as edit_refused. Without the
        // reset, spoiled() would give that old error as the reason the container could not be
        // written.
        last.error = Error::none;
        kit::Repacked repacked = image ? image->finish() : archive->finish();
        if (!repacked.writable)
            return spoiled();
        // final_result needs no change here: only spoiled() moves it away from RORERAR_OK.
        finished = true;
        bytes = std::move(repacked.bytes);
        return RORERAR_OK;
    }

    // The checks that every replacement shares.
    rorerar_result check_replacement(size_t index)
    {
        // A spoiled handle repeats its result and keeps the editor's message. A written one
        // refuses with a message of its own, since an edit could no longer reach the finished
        // bytes.
        if (finished)
            return final_result != RORERAR_OK ? final_result
                                               : refuse(RORERAR_INVALID_ARGUMENT, {}, Error::invalid_argument,
                                                        "the container is already repacked");
        // This must come before the lookup in replaced, which does not check its index. It sets no
        // message.
        if (index >= catalogue().items.size())
            return RORERAR_NO_SUCH_ITEM;
        if (replaced[index])
            return refuse(RORERAR_INVALID_ARGUMENT, catalogue().items[index].walk.where, Error::invalid_argument,
                          "the item is already replaced");
        return RORERAR_OK;
    }
};

namespace {

// The item's where, as the programs' messages name it.
const std::string& where_of(const rorerar_repack& repack, size_t index)
{
    return repack.catalogue().items[index].walk.where;
}

// The caller's rows converted into the stored depth by the programs' one
// conversion, or copied as they are (RORERAR_FORMAT_NATIVE).
rorerar_result convert_pixels(rorerar_repack& repack, size_t index, uint32_t stored, const kit::RowLayout& layout,
                              kit::PixelFormat format, const uint8_t* in, kit::StoredPixels& pixels)
{
    kit::EditedTarget target;
    target.bytes_per_pixel = stored;
    target.width = pixels.width;
    target.height = pixels.height;
    target.max_bytes = repack.settings.max_picture_bytes;
    const uint64_t count = uint64_t(pixels.width) * pixels.height;
    // Two 32-bit sides cannot overflow the 64-bit count. The second test matters where size_t has
    // 32 bits: 40000 x 40000 pixels of 4 bytes are 6400000000 bytes, more than 4294967295, and the
    // cast below would cut the size short.
    if (!kit::edited::fits(count, stored, target.max_bytes) || count * stored > SIZE_MAX)
        return repack.refuse(where_of(repack, index), Error::too_large);
    if (!pixels.bytes.allocate(size_t(count * stored)))
        return RORERAR_OUT_OF_MEMORY;
    // Stored rows are packed without padding: at 100 pixels of 4 bytes a row takes 400 bytes and
    // row 2 starts at byte 800.
    const size_t out_row = size_t(pixels.width) * stored;
    const kit::edited::ChannelLayout& channels =
        format == kit::PixelFormat::rgb8 ? kit::edited::rgb_layout : kit::edited::rgba_layout;
    for (uint32_t y = 0; y < pixels.height; ++y) {
        // The caller's stride and row direction matter only in this offset; the output is filled
        // from its first row on in either case.
        const uint8_t* row = in + layout.row_offset(y);
        uint8_t* out = pixels.bytes.data() + y * out_row;
        if (format == kit::PixelFormat::native) {
            std::memcpy(out, row, out_row);
            continue;
        }
        // One refused row ends the whole replacement. The editor has not seen the pixels yet, so
        // the item stays as it was.
        const kit::EditedRefusal refusal = kit::edited::convert_row(row, channels, pixels.width, target, out);
        if (refusal != kit::EditedRefusal::none)
            return repack.refuse(where_of(repack, index), Error::edit_refused, kit::describe(refusal));
    }
    return RORERAR_OK;
}

// The caller's buffer is not read until the handle, the item, the layout and the size have all
// passed. The rows are then converted into a buffer of our own, which is moved into the editor.
rorerar_result replace_pixels(rorerar_repack& repack, size_t index, uint32_t width, uint32_t height,
                              rorerar_pixel_format format, size_t stride, uint32_t flags, const uint8_t* in,
                              size_t size)
{
    if (!repack.image)
        return RORERAR_INVALID_ARGUMENT;
    kit::PixelFormat pixel_format;
    // The value comes from a C caller and may be none of the named formats, so it is switched on
    // as an int and anything else is refused.
    switch (int(format)) {
    case RORERAR_FORMAT_NATIVE: pixel_format = kit::PixelFormat::native; break;
    case RORERAR_FORMAT_RGB8: pixel_format = kit::PixelFormat::rgb8; break;
    case RORERAR_FORMAT_RGBA8: pixel_format = kit::PixelFormat::rgba8; break;
    default: return RORERAR_INVALID_ARGUMENT;
    }
    if (flags & ~uint32_t(RORERAR_ROWS_BOTTOM_UP))
        return RORERAR_INVALID_ARGUMENT;
    if (const rorerar_result result = repack.check_replacement(index); result != RORERAR_OK)
        return result;
    const kit::CatalogueItem& item = repack.catalogue().items[index];
    if (!kit::has_pixels(item))
        return repack.refuse(item.walk.where, Error::edit_refused, "no picture or alpha map to replace");
    // The caller chooses the width and height, but the depth stays that of the item being
    // replaced.
    const uint32_t stored = item.kind == kit::CatalogueKind::alpha_map ? 1 : item.walk.geometry.bytes_per_pixel;
    const kit::RowLayout layout(width, height, stored, pixel_format, stride, (flags & RORERAR_ROWS_BOTTOM_UP) != 0);
    if (!layout.valid())
        return RORERAR_INVALID_ARGUMENT;
    // A larger buffer than needed is accepted; a smaller one is refused before a row is read.
    if (size < layout.buffer_bytes())
        return RORERAR_BUFFER_TOO_SMALL;
    kit::StoredPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.bytes_per_pixel = stored;
    if (const rorerar_result result = convert_pixels(repack, index, stored, layout, pixel_format, in, pixels);
        result != RORERAR_OK)
        return result;
    if (!repack.image->replace_pixels(index, std::move(pixels), item.walk.where))
        return repack.not_taken();
    repack.replaced[index] = true;
    return RORERAR_OK;
}

rorerar_result replace_bytes(rorerar_repack& repack, size_t index, const uint8_t* data, size_t size)
{
    if (const rorerar_result result = repack.check_replacement(index); result != RORERAR_OK)
        return result;
    const kit::CatalogueItem& item = repack.catalogue().items[index];
    const std::string& where = item.walk.where;
    // The editor gets a copy, so the caller may free its data once the call returns. A size of 0
    // gives an empty vector, which still goes to the editor as a replacement.
    std::vector<uint8_t> bytes(data, data + size);
    const bool taken = repack.archive ? repack.archive->replace_entry(index, std::move(bytes), where)
                                      : repack.image->replace_file(index, std::move(bytes), where);
    if (!taken)
        return repack.not_taken();
    repack.replaced[index] = true;
    return RORERAR_OK;
}

// Both kinds of handle open through here. make adds the settings of its kind, builds the editor
// and returns false for a damaged container. *out stays null until everything has succeeded, and
// the unique_ptr frees a half-made handle on every other way out.
template <class Make>
rorerar_result open_repack(const rorerar_repack_options* given, rorerar_repack** out, Make make)
{
    if (!out)
        return RORERAR_INVALID_ARGUMENT;
    *out = nullptr;
    rorerar_repack_options options;
    if (const rorerar_result result = read_repack_options(given, options); result != RORERAR_OK)
        return result;
    return guarded([&] {
        auto repack = std::make_unique<rorerar_repack>();
        // These settings must be in place before make runs, because it passes them to the editor's
        // constructor.
        repack->settings.level = int(options.level);
        repack->settings.recompress = options.recompress != 0;
        if (!make(*repack))
            return RORERAR_CONTAINER_DAMAGED;
        // The catalogue exists only once make has built the editor, so the flags cannot be sized
        // earlier.
        repack->replaced.assign(repack->catalogue().items.size(), false);
        *out = repack.release();
        return RORERAR_OK;
    });
}

} // namespace

extern "C" {

void rorerar_default_repack_options(rorerar_repack_options* options)
{
    if (!options)
        return;
    *options = rorerar_repack_options{};
    options->size = sizeof *options;
    options->level = uint32_t(kit::DEFAULT_DEFLATE_LEVEL);
    options->recompress = 0;
}

rorerar_result rorerar_repack_image(const rorerar_image* image, const rorerar_repack_options* options,
                                    rorerar_repack** repack)
{
    // open_repack, which clears the out pointer, is not reached here, so the comma expression
    // clears it first.
    if (!image)
        return repack ? (*repack = nullptr, RORERAR_INVALID_ARGUMENT) : RORERAR_INVALID_ARGUMENT;
    return open_repack(options, repack, [&](rorerar_repack& made) {
        // The edition and the picture limit come from the open image, not from the caller's
        // options, and must be set before the editor is built below.
        made.settings.canvas = image->edition == RORERAR_EDITION_1_03;
        made.settings.max_picture_bytes = image->max_picture_bytes;
        made.image.emplace(kit::ByteSpan{image->data, image->size}, made.settings, made.problems);
        return !made.image->damaged();
    });
}

rorerar_result rorerar_repack_archive(const rorerar_archive* archive, const rorerar_repack_options* options,
                                      rorerar_repack** repack)
{
    if (!archive)
        return repack ? (*repack = nullptr, RORERAR_INVALID_ARGUMENT) : RORERAR_INVALID_ARGUMENT;
    return open_repack(options, repack, [&](rorerar_repack& made) {
        made.settings.max_entry_bytes = archive->max_entry_bytes;
        made.archive.emplace(kit::ByteSpan{archive->data, archive->size}, made.settings, made.problems);
        return !made.archive->damaged();
    });
}

// A null handle is allowed. The image or archive it was made from is not closed here.
void rorerar_repack_close(rorerar_repack* repack)
{
    delete repack;
}

rorerar_result rorerar_repack_replace_pixels(rorerar_repack* repack, size_t index, uint32_t width, uint32_t height,
                                             rorerar_pixel_format format, size_t stride, uint32_t flags,
                                             const void* pixels, size_t size)
{
    if (!repack || (!pixels && size != 0))
        return RORERAR_INVALID_ARGUMENT;
    // Null pixels with size 0 get the address of this byte, so the code behind always has a real
    // pointer. It lives until the call returns, by which time the rows are converted.
    uint8_t nothing = 0;
    const uint8_t* in = pixels ? static_cast<const uint8_t*>(pixels) : &nothing;
    return guarded([&] { return replace_pixels(*repack, index, width, height, format, stride, flags, in, size); });
}

rorerar_result rorerar_repack_replace_bytes(rorerar_repack* repack, size_t index, const void* data, size_t size)
{
    if (!repack || (!data && size != 0))
        return RORERAR_INVALID_ARGUMENT;
    uint8_t nothing = 0;
    const uint8_t* in = data ? static_cast<const uint8_t*>(data) : &nothing;
    return guarded([&] { return replace_bytes(*repack, index, in, size); });
}

// Asking for the size already writes the container in memory, so no replacement is taken
// afterwards. On failure *size is 0.
rorerar_result rorerar_repack_size(rorerar_repack* repack, uint64_t* size)
{
    if (!repack || !size)
        return RORERAR_INVALID_ARGUMENT;
    *size = 0;
    const rorerar_result result = guarded([&] { return repack->finish(); });
    if (result == RORERAR_OK)
        *size = repack->bytes.size();
    return result;
}

rorerar_result rorerar_repack_write(rorerar_repack* repack, void* buffer, size_t size)
{
    if (!repack || (!buffer && size != 0))
        return RORERAR_INVALID_ARGUMENT;
    if (const rorerar_result result = guarded([&] { return repack->finish(); }); result != RORERAR_OK)
        return result;
    // The finished bytes are kept, so the caller can try again with a larger buffer.
    if (size < repack->bytes.size())
        return RORERAR_BUFFER_TOO_SMALL;
    // The buffer may be null when size is 0, and memcpy must not be given a null pointer even for
    // no bytes.
    if (!repack->bytes.empty())
        std::memcpy(buffer, repack->bytes.data(), repack->bytes.size());
    return RORERAR_OK;
}

// A failed write leaves finished and final_result alone, so the same bytes can be written again,
// to this path or another.
rorerar_result rorerar_repack_write_file(rorerar_repack* repack, const char* path)
{
    if (!repack || !path)
        return RORERAR_INVALID_ARGUMENT;
    return guarded([&] {
        if (const rorerar_result result = repack->finish(); result != RORERAR_OK)
            return result;
        kit::FileSink sink;
        const kit::Status status =
            kit::write_whole_file(sink, path, kit::ByteSpan{repack->bytes.data(), repack->bytes.size()});
        if (status.ok())
            return RORERAR_OK;
        repack->last.report({{}, status, path, {}});
        // Set after the report, whose string work could change errno. A failure without a system
        // error leaves errno untouched.
        if (status.system_error != 0)
            errno = status.system_error;
        return result_of(status.error);
    });
}

// The pointer leads into the handle's own string, so it holds only until the next problem is
// reported or the handle is closed. Success does not clear the message, so read it only after a
// failed call.
const char* rorerar_repack_message(const rorerar_repack* repack)
{
    return repack ? repack->last.message.c_str() : nullptr;
}

} // extern "C"
