// rorerar._rorerar: the C library's handles as Python objects, for the
// Pillow plugin in rorerar/__init__.py.
//
//   Container(data, edition="1.04", *, place_on_canvas=False, max_items=None,
//             max_picture_bytes=None, max_entry_bytes=None, level=None, recompress=False)
//       data: any buffer (bytes, bytearray, memoryview, mmap ...), whose
//       export the container holds until it is closed
//       .is_hg2, .items() -> [dict], .close(), .closed
//       .pixels_size(index, format="native", stride=0, bottom_up=False) -> int
//       .decode(index, format="native", stride=0, bottom_up=False) -> bytes
//       .decode_into(index, buffer, format="native", stride=0, bottom_up=False) -> int
//       ._replace_pixels(index, width, height, format, data, stride=0), ._replace_bytes(index, data),
//       .to_bytes() -> bytes, ._save_path(path): repacking (rorerar/__init__.py adds replace and save)
//   Archive(data, *, max_entry_bytes=None, ...)  a ZT archive's bytes, any buffer
//       .entries() -> [dict], .inflate(index) -> bytes, .close(), .closed
//       ._replace_bytes(index, data), .to_bytes() -> bytes, ._save_path(path)
//
// The keyword arguments are the library's options (rorerar_options); None
// keeps the library's default, and a value out of the option's range raises
// ValueError. Formats: "native" (the container's bytes), "rgb8", "rgba8". A
// container that cannot be opened raises ValueError, an item or entry that
// cannot be decoded DecodeError (an OSError whose code is the library's
// result), both with the library's phrase.
//
// The calls that decode or inflate let other threads run meanwhile; a call
// that uses a handle keeps it alive, so that close() from another thread
// frees it only when the last such call has returned.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rorerar.h"

namespace {

// Set by PyInit__rorerar, which keeps a reference of its own here beside the module's; while it is
// null, raise falls back to a plain OSError.
PyObject* decode_error = nullptr; // rorerar.DecodeError, an OSError

// Sets the Python exception for a library result and returns null, so that callers can return its
// value directly. Out of memory becomes MemoryError whatever type is asked for; PyExc_OSError
// stands for DecodeError, with the result in its code attribute; another type gets the library's
// phrase alone.
PyObject* raise(PyObject* type, rorerar_result result)
{
    if (result == RORERAR_OUT_OF_MEMORY)
        return PyErr_NoMemory();
    if (type == PyExc_OSError && decode_error) {
        PyObject* error = PyObject_CallFunction(decode_error, "s", rorerar_describe(result));
        if (error) {
            PyObject* code = PyLong_FromLong(long(result));
            // The instance is raised only with its code set. If making the number or setting the
            // attribute fails, the exception of that failure stays instead, so null is returned
            // with an exception either way.
            if (code && PyObject_SetAttrString(error, "code", code) == 0)
                PyErr_SetObject(decode_error, error);
            Py_XDECREF(code);
            Py_DECREF(error);
        }
        return nullptr;
    }
    PyErr_SetString(type, rorerar_describe(result));
    return nullptr;
}

// What Container and Archive share: the exported buffer that the library
// borrows, and the count of calls that use the handle without the GIL.
struct HandleState {
    Py_buffer view;
    bool has_view;
    bool opening;  // an __init__ runs without the GIL
    bool closed;   // close() was called: no new call may begin
    int users;     // calls in progress
    rorerar_repack* repack; // made by the first replacement or write
    bool repacking;         // a call uses repack without the GIL
    rorerar_repack_options repack_options;
};

// The keyword arguments level and recompress into the options of the
// repack handle; ValueError out of range.
bool read_repack_options(PyObject* level, int recompress, HandleState& state)
{
    // The defaults come first, so that a level of None leaves the library's own level in place.
    rorerar_default_repack_options(&state.repack_options);
    state.repack_options.recompress = recompress ? 1 : 0;
    if (level == Py_None)
        return true;
    // -1 is both a value and PyLong_AsLong's error mark, and PyErr_Occurred tells them apart: an
    // int of -1 goes on to the range check and gets ValueError, while a str keeps the TypeError
    // already set.
    const long value = PyLong_AsLong(level);
    if (value == -1 && PyErr_Occurred())
        return false;
    if (value < 0 || value > 12) {
        PyErr_SetString(PyExc_ValueError, "level must be 0 to 12");
        return false;
    }
    state.repack_options.level = uint32_t(value);
    return true;
}

// The image borrows the bytes of state.view, and state.repack borrows the image, which fixes the
// order in which release frees them. PyType_GenericNew hands the object over zeroed, so before
// __init__ image is null, no flag is set and no use is counted.
struct ContainerObject {
    PyObject_HEAD
    HandleState state;
    rorerar_image* image;
};

struct ArchiveObject {
    PyObject_HEAD
    HandleState state;
    rorerar_archive* archive;
    uint64_t max_entry_bytes; // the option given, which bounds an entry
};

void free_handle(ContainerObject* self)
{
    rorerar_close(self->image);
    self->image = nullptr;
}

void free_handle(ArchiveObject* self)
{
    rorerar_archive_close(self->archive);
    self->archive = nullptr;
}

// Also false while __init__ runs, as the library's pointer is stored in the object only after the
// GIL is held again; Use then refuses the object with "not opened".
bool has_handle(const ContainerObject* self) { return self->image != nullptr; }
bool has_handle(const ArchiveObject* self) { return self->archive != nullptr; }

// Frees the handle, then lets the buffer go; with the GIL held.
template <class Object>
void release(Object* self)
{
    // The repack handle borrows the image or archive.
    rorerar_repack_close(self->state.repack);
    self->state.repack = nullptr;
    // The image or archive goes before the buffer, whose memory it reads without a copy; the other
    // order would leave it with bytes that their owner may already resize or free.
    free_handle(self);
    if (self->state.has_view) {
        PyBuffer_Release(&self->state.view);
        self->state.has_view = false;
    }
}

// A call's use of the handle, begun and ended with the GIL held: while any
// use lasts, close() only marks the handle, and the last use frees it.
template <class Object>
class Use {
public:
    // Counts the call, or sets ValueError and leaves self_ null so that the destructor counts
    // nothing down. The check and the count happen in one stretch under the GIL, so a close from
    // another thread falls either before them, and the call is refused, or after them, and the
    // handle stays until the call ends.
    explicit Use(Object* self) : self_(self)
    {
        if (!has_handle(self) || self->state.closed) {
            PyErr_SetString(PyExc_ValueError, self->state.closed ? "the handle is closed" : "not opened");
            self_ = nullptr;
            return;
        }
        ++self->state.users;
    }
    // With two decodes in progress and close called meanwhile, the first to end takes users from 2
    // to 1 and frees nothing; the second takes it to 0, sees closed and releases. The destructor
    // must therefore run with the GIL held, after Py_END_ALLOW_THREADS.
    ~Use()
    {
        if (self_ && --self_->state.users == 0 && self_->state.closed)
            release(self_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return self_ != nullptr; }

private:
    Object* self_;
};

// Marks the object first and frees it at once only when nothing uses it, so closing does not wait
// for a running decode. An object closed before its __init__ can no longer be initialised, as
// begin_init refuses it.
template <class Object>
PyObject* handle_close(Object* self, PyObject*)
{
    self->state.closed = true;
    // An __init__ that runs meanwhile, or the last call, frees it.
    if (self->state.users == 0 && !self->state.opening)
        release(self);
    Py_RETURN_NONE;
}

template <class Object>
PyObject* handle_closed(Object* self, void*)
{
    return PyBool_FromLong(self->state.closed);
}

template <class Object>
void handle_dealloc(Object* self)
{
    // No call can be in progress: each holds a reference to the object.
    release(self);
    // Instances of a heap type hold a reference to it.
    PyTypeObject* type = Py_TYPE(self);
    // The type was read before this line because the object's memory is gone after it; the type's
    // reference goes last, as tp_free is reached through the type.
    type->tp_free(reinterpret_cast<PyObject*>(self));
    Py_DECREF(type);
}

// The first steps of __init__: a handle is opened once, and the buffer's
// export is taken for the handle's life (a bytearray then cannot be
// resized, nor an mmap closed, under it).
template <class Object>
bool begin_init(Object* self, PyObject* data)
{
    // The opening flag refuses a second __init__ from another thread while the first has let the
    // GIL go, as it would overwrite view and lose an export; closed keeps an object from being
    // revived after close.
    if (has_handle(self) || self->state.opening || self->state.closed) {
        PyErr_SetString(PyExc_RuntimeError, "the object is already initialised");
        return false;
    }
    // PyBUF_SIMPLE asks for one contiguous block of bytes, so a memoryview with gaps between its
    // elements fails here with Python's own exception, and nothing is left to undo.
    if (PyObject_GetBuffer(data, &self->state.view, PyBUF_SIMPLE) < 0)
        return false;
    self->state.has_view = true;
    // From here until end_init, close leaves the freeing to end_init, since the library reads the
    // buffer without the GIL. Every path after a true return must therefore reach end_init.
    self->state.opening = true;
    return true;
}

// Ends what begin_init began, with the GIL held and the library's pointer already stored in self,
// so that release can free it. If close came meanwhile, the handle is freed and __init__ succeeds
// whatever the result, leaving a closed object. If the opening failed, the export is given back
// before ValueError is raised, and the object may be initialised again.
template <class Object>
int end_init(Object* self, rorerar_result result)
{
    self->state.opening = false;
    if (self->state.closed) {
        release(self);
        return 0;
    }
    if (result != RORERAR_OK) {
        release(self);
        raise(PyExc_ValueError, result);
        return -1;
    }
    return 0;
}

const char* kind_name(rorerar_kind kind)
{
    switch (kind) {
    case RORERAR_PICTURE: return "picture";
    case RORERAR_ALPHA_MAP: return "alpha map";
    case RORERAR_EMBEDDED_FILE: return "embedded file";
    case RORERAR_UNKNOWN: return "unknown";
    case RORERAR_PROBLEM: return "problem";
    default: break;
    }
    return "unknown";
}

// Leaves format untouched when the name matches none of the three, so callers must test the return
// value before using it. The comparison is exact: "RGB8" is refused.
bool parse_format(const char* name, rorerar_pixel_format& format)
{
    if (std::strcmp(name, "native") == 0)
        format = RORERAR_FORMAT_NATIVE;
    else if (std::strcmp(name, "rgb8") == 0)
        format = RORERAR_FORMAT_RGB8;
    else if (std::strcmp(name, "rgba8") == 0)
        format = RORERAR_FORMAT_RGBA8;
    else {
        PyErr_SetString(PyExc_ValueError, "format must be \"native\", \"rgb8\" or \"rgba8\"");
        return false;
    }
    return true;
}

// A limit among the options: None keeps the default; else an int from 1 to
// most, refused with ValueError out of that range (TypeError for what is no
// int).
bool read_limit(PyObject* value, const char* name, uint64_t most, uint64_t& limit)
{
    if (value == Py_None)
        return true;
    PyObject* number = PyNumber_Index(value);
    if (!number)
        return false;
    // Below 1, past 64 bits or past most: all out of range.
    int overflow = 0;
    // Values up to 2^63 - 1 are read here. An overflow above 0 means a larger one, below 0 one
    // under -2^63, which stays out of range with a count of 0.
    const long long small = PyLong_AsLongLongAndOverflow(number, &overflow);
    uint64_t count = 0;
    bool in_range = false;
    if (overflow == 0 && !PyErr_Occurred()) {
        in_range = small >= 1;
        count = uint64_t(small);
    } else if (overflow > 0) {
        // The upper half of the 64-bit range: 2^63 is read as 9223372036854775808, while 2^64
        // raises OverflowError, which is cleared so that the caller gets the ValueError below with
        // the range in it.
        count = PyLong_AsUnsignedLongLong(number);
        in_range = !PyErr_Occurred();
        if (!in_range && PyErr_ExceptionMatches(PyExc_OverflowError))
            PyErr_Clear();
    }
    Py_DECREF(number);
    if (PyErr_Occurred())
        return false;
    if (!in_range || count > most) {
        PyErr_Format(PyExc_ValueError, "%s must be 1 to %llu", name, static_cast<unsigned long long>(most));
        return false;
    }
    limit = count;
    return true;
}

// The keyword arguments that are the library's options, shared by
// Container and Archive.
struct OptionArguments {
    // An int and not a bool, because the format unit p writes a C int through the pointer it is
    // given.
    int place_on_canvas = 0;
    PyObject* max_items = Py_None;
    PyObject* max_picture_bytes = Py_None;
    PyObject* max_entry_bytes = Py_None;
};

// Starts from the library's defaults and overwrites those that were given, stopping at the first
// that is refused, with its exception set. It needs no object, so module_check_options can run the
// same checks without one.
bool read_options(const OptionArguments& arguments, rorerar_options& options)
{
    rorerar_default_options(&options);
    options.place_on_canvas = arguments.place_on_canvas ? 1 : 0;
    // max_items is narrower than the uint64_t that read_limit fills, so it goes through a wide
    // copy. The bound of 4294967295 makes the cast back lose nothing; without it, 4294967296 would
    // turn into 0.
    uint64_t items = options.max_items;
    if (!read_limit(arguments.max_items, "max_items", UINT32_MAX, items) ||
        !read_limit(arguments.max_picture_bytes, "max_picture_bytes", UINT64_MAX, options.max_picture_bytes) ||
        !read_limit(arguments.max_entry_bytes, "max_entry_bytes", UINT64_MAX, options.max_entry_bytes))
        return false;
    options.max_items = uint32_t(items);
    return true;
}

// Checks every option before begin_init takes the buffer, so a wrong one returns -1 with no export
// held and nothing to release. The buffer is then opened without the GIL, and end_init settles the
// outcome.
int container_init(ContainerObject* self, PyObject* args, PyObject* kwargs)
{
    // In the order of the format's units and of the pointers after it. The units before $ may be
    // given by position: data, which is required, and edition; the rest are keyword-only. The list
    // must end in null.
    static const char* keywords[] = {"data",            "edition", "place_on_canvas", "max_items", "max_picture_bytes",
                                     "max_entry_bytes", "level",   "recompress",      nullptr};
    PyObject* data = nullptr;
    const char* edition = "1.04";
    OptionArguments arguments;
    PyObject* level = Py_None;
    int recompress = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|s$pOOOOp", const_cast<char**>(keywords), &data, &edition,
                                     &arguments.place_on_canvas, &arguments.max_items, &arguments.max_picture_bytes,
                                     &arguments.max_entry_bytes, &level, &recompress))
        return -1;
    rorerar_options options;
    if (!read_options(arguments, options) || !read_repack_options(level, recompress, self->state))
        return -1;
    if (std::strcmp(edition, "1.03") == 0) {
        options.edition = RORERAR_EDITION_1_03;
    } else if (std::strcmp(edition, "1.04") != 0) {
        PyErr_SetString(PyExc_ValueError, "edition must be \"1.04\" or \"1.03\"");
        return -1;
    }
    if (!begin_init(self, data))
        return -1;
    const void* bytes = self->state.view.buf;
    const size_t size = size_t(self->state.view.len);
    // The library writes its pointer to this local, and it reaches the object once the GIL is held
    // again; until then has_handle is false and calls from other threads are refused.
    rorerar_image* image = nullptr;
    rorerar_result result;
    Py_BEGIN_ALLOW_THREADS
    result = rorerar_open_memory(bytes, size, &options, &image);
    Py_END_ALLOW_THREADS
    self->image = image;
    return end_init(self, result);
}

PyObject* container_is_hg2(ContainerObject* self, void*)
{
    Use use(self);
    if (!use)
        return nullptr;
    return PyBool_FromLong(rorerar_is_hg2(self->image));
}

// None, or the phrase of a result; a new reference.
PyObject* status_object(rorerar_result status)
{
    if (status == RORERAR_OK)
        Py_RETURN_NONE;
    return PyUnicode_FromString(rorerar_describe(status));
}

PyObject* item_dict(const rorerar_item& item)
{
    // A tag name is any bytes: as a str, those that are not UTF-8 are kept
    // as surrogates, so that every name opens and turns back into its bytes.
    const Py_ssize_t name_length = Py_ssize_t(strnlen(item.tag_name, sizeof item.tag_name));
    // The lone byte 0x82, for instance, becomes U+DC82, and encoding with the same error handler
    // gives 0x82 again; strict decoding would raise for it.
    PyObject* tag_name = PyUnicode_DecodeUTF8(item.tag_name, name_length, "surrogateescape");
    if (!tag_name)
        return nullptr;
    // N hands over the new references of tag_name and status_object, so neither is dropped here,
    // and a null from status_object makes the whole call fail. y# reads its length as Py_ssize_t
    // because PY_SSIZE_T_CLEAN is defined before Python.h.
    return Py_BuildValue(
        "{s:s,s:N,s:i,s:s,s:I,s:I,s:N,s:y#,s:s,s:s,s:I,s:I,s:I,s:i,s:i,s:I,s:I,s:I,s:I,s:K,s:K,s:K}", "kind",
        kind_name(item.kind), "status", status_object(item.status), "status_code", int(item.status), "where",
        item.where, "frame_index", item.frame_index, "tag_index", item.tag_index, "tag_name", tag_name,
        "tag_name_bytes", item.tag_name, name_length, "extension", item.extension, "name_suffix", item.name_suffix,
        "width", item.width, "height", item.height, "bytes_per_pixel", item.bytes_per_pixel, "offset_x",
        item.offset_x, "offset_y", item.offset_y, "canvas_width", item.canvas_width, "canvas_height",
        item.canvas_height, "decoded_width", item.decoded_width, "decoded_height", item.decoded_height,
        "decoded_size", static_cast<unsigned long long>(item.decoded_size), "content_offset",
        static_cast<unsigned long long>(item.content_offset), "content_size",
        static_cast<unsigned long long>(item.content_size));
}

// The list is made at its full length with empty slots and filled in order. When an item fails,
// dropping the list also drops the dicts already stored, and it tolerates the slots that are still
// null.
PyObject* container_items(ContainerObject* self, PyObject*)
{
    Use use(self);
    if (!use)
        return nullptr;
    const size_t count = rorerar_item_count(self->image);
    PyObject* list = PyList_New(Py_ssize_t(count));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        rorerar_item item;
        PyObject* dict = nullptr;
        if (rorerar_get_item(self->image, i, &item) == RORERAR_OK)
            dict = item_dict(item);
        else
            PyErr_SetString(PyExc_RuntimeError, "an item could not be read");
        if (!dict) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, Py_ssize_t(i), dict);
    }
    return list;
}

// The arguments that name an item and its layout.
struct Layout {
    Py_ssize_t index = 0;
    rorerar_pixel_format format = RORERAR_FORMAT_NATIVE;
    size_t stride = 0;
    uint32_t flags = 0;
};

// Turns the Python arguments into the library's types. The sign of stride is tested before the
// cast, as size_t(-1) would be the largest size there is; whether the stride covers a row is left
// to rorerar_pixels_size, called by layout_size.
bool read_layout(const char* format, Py_ssize_t stride, int bottom_up, Layout& layout)
{
    if (!parse_format(format, layout.format))
        return false;
    if (stride < 0) {
        PyErr_SetString(PyExc_ValueError, "stride must not be negative");
        return false;
    }
    layout.stride = size_t(stride);
    layout.flags = bottom_up ? RORERAR_ROWS_BOTTOM_UP : 0;
    return true;
}

// The bytes that the item takes in the layout; raises IndexError or the
// library's error.
bool layout_size(ContainerObject* self, const Layout& layout, uint64_t& size)
{
    // A negative index does not count from the end as in a Python list: -1 is refused here, before
    // the cast to size_t could make it a huge one.
    if (layout.index < 0) {
        PyErr_SetString(PyExc_IndexError, "no such item");
        return false;
    }
    // The caller must hold a Use. The two results that blame the arguments get IndexError and
    // ValueError; the others go through raise and become DecodeError, or MemoryError when memory
    // ran out.
    const rorerar_result result =
        rorerar_pixels_size(self->image, size_t(layout.index), layout.format, layout.stride, layout.flags, &size);
    if (result == RORERAR_NO_SUCH_ITEM) {
        PyErr_SetString(PyExc_IndexError, "no such item");
        return false;
    }
    if (result == RORERAR_INVALID_ARGUMENT) {
        PyErr_SetString(PyExc_ValueError, "the stride is below a row's bytes");
        return false;
    }
    if (result != RORERAR_OK) {
        raise(PyExc_OSError, result);
        return false;
    }
    return true;
}

// Decodes with the GIL released, so the caller must hold a Use for the image and keep out valid
// throughout, by a reference or a buffer export. No Python call may be made between the two
// macros; the caller turns the result into an exception, back under the GIL.
rorerar_result decode_without_gil(ContainerObject* self, const Layout& layout, void* out, size_t size)
{
    rorerar_result result;
    Py_BEGIN_ALLOW_THREADS
    result = rorerar_decode_pixels(self->image, size_t(layout.index), layout.format, layout.stride, layout.flags, out,
                                   size);
    Py_END_ALLOW_THREADS
    return result;
}

// The arguments (index, format="native", stride=0, bottom_up=False).
bool parse_layout(PyObject* args, PyObject* kwargs, Layout& layout)
{
    static const char* keywords[] = {"index", "format", "stride", "bottom_up", nullptr};
    const char* format = "native";
    Py_ssize_t stride = 0;
    int bottom_up = 0;
    return PyArg_ParseTupleAndKeywords(args, kwargs, "n|snp", const_cast<char**>(keywords), &layout.index, &format,
                                       &stride, &bottom_up) &&
           read_layout(format, stride, bottom_up, layout);
}

PyObject* container_pixels_size(ContainerObject* self, PyObject* args, PyObject* kwargs)
{
    Layout layout;
    if (!parse_layout(args, kwargs, layout))
        return nullptr;
    Use use(self);
    uint64_t size = 0;
    if (!use || !layout_size(self, layout, size))
        return nullptr;
    return PyLong_FromUnsignedLongLong(size);
}

// Asks for the size first, allocates a bytes object of exactly that length and lets the library
// write straight into it, which saves a copy. Writing to a bytes object is allowed here because no
// other code has seen it yet; on failure it is dropped, so no half-decoded rows get out.
PyObject* container_decode(ContainerObject* self, PyObject* args, PyObject* kwargs)
{
    Layout layout;
    if (!parse_layout(args, kwargs, layout))
        return nullptr;
    Use use(self);
    uint64_t size = 0;
    if (!use || !layout_size(self, layout, size))
        return nullptr;
    // On a 32-bit build a size above PY_SSIZE_T_MAX, 2147483647, would turn negative in the cast
    // below; it is reported as MemoryError instead.
    if (size > uint64_t(PY_SSIZE_T_MAX))
        return PyErr_NoMemory();
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(size));
    if (!bytes)
        return nullptr;
    const rorerar_result result = decode_without_gil(self, layout, PyBytes_AS_STRING(bytes), size_t(size));
    if (result != RORERAR_OK) {
        Py_DECREF(bytes);
        return raise(PyExc_OSError, result);
    }
    return bytes;
}

// Decodes into memory the caller owns, whose export is held during the decode, so that another
// thread cannot resize a bytearray while the library writes to it. The buffer may be larger than
// needed; the return value is the item's size, not the buffer's.
PyObject* container_decode_into(ContainerObject* self, PyObject* args, PyObject* kwargs)
{
    static const char* keywords[] = {"index", "buffer", "format", "stride", "bottom_up", nullptr};
    Layout layout;
    PyObject* target = nullptr;
    const char* format = "native";
    Py_ssize_t stride = 0;
    int bottom_up = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "nO|snp", const_cast<char**>(keywords), &layout.index, &target,
                                     &format, &stride, &bottom_up) ||
        !read_layout(format, stride, bottom_up, layout))
        return nullptr;
    Use use(self);
    uint64_t size = 0;
    if (!use || !layout_size(self, layout, size))
        return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(target, &view, PyBUF_WRITABLE) < 0)
        return nullptr;
    // Set beforehand so that a short buffer is refused without calling the library and shares the
    // message below: for an item of 1200 bytes, a buffer of 1199 ends as ValueError, while one of
    // 1200 is decoded into.
    rorerar_result result = RORERAR_BUFFER_TOO_SMALL;
    if (uint64_t(view.len) >= size)
        result = decode_without_gil(self, layout, view.buf, size_t(view.len));
    PyBuffer_Release(&view);
    if (result == RORERAR_BUFFER_TOO_SMALL) {
        PyErr_Format(PyExc_ValueError, "the buffer holds fewer than the %llu bytes needed",
                     static_cast<unsigned long long>(size));
        return nullptr;
    }
    if (result != RORERAR_OK)
        return raise(PyExc_OSError, result);
    return PyLong_FromUnsignedLongLong(size);
}

// Decodes a picture or alpha map straight into the memory of a Pillow image
// core (Image.im) of its size, made in one block (new_block), through the
// row pointers that Pillow hands out: 1 byte a pixel in mode L, 4 in RGB and
// RGBA (RGB with a fourth byte of 255). Returns False, having written
// nothing, when the image does not lay its rows out so (a Pillow without
// unsafe_ptrs, or rows in several blocks): the caller then copies.
PyObject* container_decode_into_image(ContainerObject* self, PyObject* args)
{
    Py_ssize_t index = 0;
    PyObject* core = nullptr;
    const char* format = nullptr;
    if (!PyArg_ParseTuple(args, "nOs", &index, &core, &format))
        return nullptr;
    Layout layout;
    layout.index = index;
    if (!parse_format(format, layout.format))
        return nullptr;
    Use use(self);
    if (!use)
        return nullptr;
    rorerar_item item;
    if (index < 0 || rorerar_get_item(self->image, size_t(index), &item) != RORERAR_OK) {
        PyErr_SetString(PyExc_IndexError, "no such item");
        return nullptr;
    }
    // A damaged item raises before the format is looked at, so the caller does not get False and
    // try to copy it.
    if (item.status != RORERAR_OK)
        return raise(PyExc_OSError, item.status);
    // The 1 holds for native data because the next test turns away native items of more than 1
    // byte a pixel, along with rgb8, whose 3 bytes do not fit Pillow's 4-byte RGB pixels.
    const size_t pixel = layout.format == RORERAR_FORMAT_RGBA8 ? 4 : layout.format == RORERAR_FORMAT_RGB8 ? 3 : 1;
    if (layout.format == RORERAR_FORMAT_RGB8 || (layout.format == RORERAR_FORMAT_NATIVE && item.bytes_per_pixel != 1))
        Py_RETURN_FALSE;

    // The image's size, and its row pointers.
    PyObject* size = PyObject_GetAttrString(core, "size");
    if (!size)
        return nullptr;
    int width = 0, height = 0;
    const int parsed = PyArg_ParseTuple(size, "ii", &width, &height);
    Py_DECREF(size);
    if (!parsed)
        return nullptr;
    if (uint32_t(width) != item.decoded_width || uint32_t(height) != item.decoded_height) {
        PyErr_SetString(PyExc_ValueError, "the image is not of the item's size");
        return nullptr;
    }
    PyObject* pointers = PyObject_GetAttrString(core, "unsafe_ptrs");
    if (!pointers) {
        // The exception for the absent attribute must go, because returning a value with an
        // exception set is itself an error in Python.
        PyErr_Clear();
        Py_RETURN_FALSE;
    }
    char** rows = nullptr;
    if (PyTuple_Check(pointers)) {
        // Looks for the pair named "image", whose number is the address of the table of row
        // pointers. An entry of another shape fails to parse and is passed over; its exception is
        // cleared after the loop.
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(pointers); ++i) {
            const char* name = nullptr;
            Py_ssize_t address = 0;
            if (PyArg_ParseTuple(PyTuple_GET_ITEM(pointers, i), "sn", &name, &address) && std::strcmp(name, "image") == 0)
                rows = reinterpret_cast<char**>(address);
        }
    }
    // rows stays usable: it points to memory of the image core, which the call's arguments keep
    // alive, and not into this tuple.
    Py_DECREF(pointers);
    PyErr_Clear();
    if (!rows || height == 0 || width == 0)
        Py_RETURN_FALSE;
    const size_t row_bytes = size_t(width) * pixel;
    // One decode fills the whole block, so each row must begin exactly row_bytes after the one
    // before: for an RGBA image 100 pixels wide, row_bytes is 400 and rows[2] must be rows[0] +
    // 800. Padding between rows or a second block breaks this, and the answer is then False.
    for (int y = 1; y < height; ++y)
        if (rows[y] != rows[0] + size_t(y) * row_bytes)
            Py_RETURN_FALSE;
    const size_t bytes = row_bytes * size_t(height);
    const rorerar_result result = decode_without_gil(self, layout, rows[0], bytes);
    if (result != RORERAR_OK)
        return raise(PyExc_OSError, result);
    Py_RETURN_TRUE;
}

// -- Repacking ------------------------------------------------------------

rorerar_result make_repack(ContainerObject* self, rorerar_repack** repack)
{
    return rorerar_repack_image(self->image, &self->state.repack_options, repack);
}

rorerar_result make_repack(ArchiveObject* self, rorerar_repack** repack)
{
    return rorerar_repack_archive(self->archive, &self->state.repack_options, repack);
}

// Raises what a repacking call's result stands for, with the repack
// handle's message: ValueError for the refusals, IndexError, MemoryError,
// OSError with errno for a file that cannot be written.
PyObject* raise_repack(rorerar_repack* repack, rorerar_result result, int system_error = 0)
{
    const char* message = repack && *rorerar_repack_message(repack) ? rorerar_repack_message(repack)
                                                                     : rorerar_describe(result);
    switch (result) {
    case RORERAR_NO_SUCH_ITEM: PyErr_SetString(PyExc_IndexError, "no such item"); break;
    case RORERAR_OUT_OF_MEMORY: PyErr_NoMemory(); break;
    case RORERAR_CANNOT_OPEN:
    case RORERAR_CANNOT_WRITE:
    case RORERAR_CANNOT_REPLACE: {
        // OSError built from an errno and a text sets errno and strerror and picks its subclass,
        // so EACCES comes out as PermissionError. Calls that pass no system_error give 0.
        PyObject* error = Py_BuildValue("(is)", system_error, message);
        if (error) {
            PyErr_SetObject(PyExc_OSError, error);
            Py_DECREF(error);
        }
        break;
    }
    default: PyErr_SetString(PyExc_ValueError, message); break;
    }
    return nullptr;
}

// A repacking call's use of the object: the handle kept alive as Use keeps
// it, the repack handle made on the first use, and one such call at a time.
template <class Object>
class RepackUse {
public:
    // Leaves ok_ false, with an exception set, on each refusal: no usable handle, another call
    // repacking, or a repack handle that cannot be made. The flag is tested and set without
    // letting the GIL go between, so two threads cannot both get past it; the second is refused
    // instead of waiting.
    explicit RepackUse(Object* self) : use_(self), self_(self)
    {
        if (!use_)
            return;
        if (self->state.repacking) {
            PyErr_SetString(PyExc_RuntimeError, "another thread repacks the container");
            return;
        }
        if (!self->state.repack) {
            const rorerar_result result = make_repack(self, &self->state.repack);
            if (result != RORERAR_OK) {
                raise_repack(nullptr, result);
                return;
            }
        }
        self->state.repacking = true;
        ok_ = true;
    }
    // Runs before use_ is destroyed, so repacking is cleared while the handles still exist, and
    // the Use then frees them if close came meanwhile. A refused call leaves the flag alone, as it
    // belongs to the call that set it.
    ~RepackUse()
    {
        if (ok_)
            self_->state.repacking = false;
    }
    RepackUse(const RepackUse&) = delete;
    RepackUse& operator=(const RepackUse&) = delete;
    explicit operator bool() const { return ok_; }
    rorerar_repack* repack() const { return self_->state.repack; }

private:
    Use<Object> use_;
    Object* self_;
    bool ok_ = false;
};

// One replacement on the handle's repacking, the interpreter let go while
// it encodes: None, or the programs' message raised.
template <class Object, class Replace>
PyObject* replace_in(Object* self, Replace replace)
{
    RepackUse use(self);
    if (!use)
        return nullptr;
    rorerar_result result;
    // replace runs without the GIL, so it may use plain values and buffers already exported, but
    // no Python object.
    Py_BEGIN_ALLOW_THREADS
    result = replace(use.repack());
    Py_END_ALLOW_THREADS
    if (result != RORERAR_OK) {
        // The message is read from the repack handle, so the exception must be made while use
        // still keeps that handle alive.
        raise_repack(use.repack(), result);
        return nullptr;
    }
    Py_INCREF(Py_None);
    return Py_None;
}

// Once the arguments are parsed, y* holds an export of data, so the refusals form a chain that
// ends at one PyBuffer_Release rather than in early returns. On each of them out stays null, with
// the exception set.
PyObject* container_replace_pixels(ContainerObject* self, PyObject* args, PyObject* kwargs)
{
    static const char* keywords[] = {"index", "width", "height", "format", "data", "stride", nullptr};
    Py_ssize_t index = 0;
    unsigned int width = 0, height = 0;
    const char* format_name = nullptr;
    Py_buffer data;
    Py_ssize_t stride = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "nIIsy*|n", const_cast<char**>(keywords), &index, &width, &height,
                                     &format_name, &data, &stride))
        return nullptr;
    PyObject* out = nullptr;
    rorerar_pixel_format format;
    if (index < 0)
        PyErr_SetString(PyExc_IndexError, "no such item");
    else if (stride < 0)
        PyErr_SetString(PyExc_ValueError, "stride must not be negative");
    else if (parse_format(format_name, format)) {
        out = replace_in(self, [&](rorerar_repack* repack) {
            return rorerar_repack_replace_pixels(repack, size_t(index), width, height, format, size_t(stride), 0,
                                                 data.buf, size_t(data.len));
        });
    }
    PyBuffer_Release(&data);
    return out;
}

template <class Object>
PyObject* handle_replace_bytes(Object* self, PyObject* args)
{
    Py_ssize_t index = 0;
    Py_buffer data;
    if (!PyArg_ParseTuple(args, "ny*", &index, &data))
        return nullptr;
    PyObject* out = nullptr;
    if (index < 0) {
        PyErr_SetString(PyExc_IndexError, "no such item");
    } else {
        out = replace_in(self, [&](rorerar_repack* repack) {
            return rorerar_repack_replace_bytes(repack, size_t(index), data.buf, size_t(data.len));
        });
    }
    PyBuffer_Release(&data);
    return out;
}

// Asks for the size first, without the GIL, then has the library write into a bytes object of that
// length. One RepackUse spans both steps, so no replacement from another thread can come between
// them and change the size.
template <class Object>
PyObject* handle_to_bytes(Object* self, PyObject*)
{
    RepackUse use(self);
    if (!use)
        return nullptr;
    uint64_t size = 0;
    rorerar_result result;
    Py_BEGIN_ALLOW_THREADS
    result = rorerar_repack_size(use.repack(), &size);
    Py_END_ALLOW_THREADS
    if (result != RORERAR_OK)
        return raise_repack(use.repack(), result);
    if (size > uint64_t(PY_SSIZE_T_MAX))
        return PyErr_NoMemory();
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(size));
    if (!bytes)
        return nullptr;
    result = rorerar_repack_write(use.repack(), PyBytes_AS_STRING(bytes), size_t(size));
    if (result != RORERAR_OK) {
        Py_DECREF(bytes);
        return raise_repack(use.repack(), result);
    }
    return bytes;
}

// PyUnicode_FSConverter takes a str, bytes or path object and refuses an embedded zero byte. It
// gives a new bytes object, which must outlive the write, as path points into it; it is dropped on
// both success and failure.
template <class Object>
PyObject* handle_save_path(Object* self, PyObject* arg)
{
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(arg, &encoded))
        return nullptr;
    PyObject* out = nullptr;
    {
        RepackUse use(self);
        if (use) {
            const char* path = PyBytes_AS_STRING(encoded);
            rorerar_result result;
            int system_error = 0;
            Py_BEGIN_ALLOW_THREADS
            errno = 0;
            // errno is cleared before the call and copied right after it, still without the GIL,
            // since taking the GIL back can change it. A failure that sets no errno is then
            // reported with 0 and not with a value left over from earlier.
            result = rorerar_repack_write_file(use.repack(), path);
            system_error = errno;
            Py_END_ALLOW_THREADS
            if (result == RORERAR_OK) {
                Py_INCREF(Py_None);
                out = Py_None;
            } else {
                raise_repack(use.repack(), result, system_error);
            }
        }
    }
    Py_DECREF(encoded);
    return out;
}

// A method of any signature as the PyCFunction of its table entry.
template <class Function>
PyCFunction method(Function function)
{
    // The cast goes through void (*)(), which GCC accepts in function casts without a warning. It
    // also hides the signature from the compiler, so the flags of each table entry must fit the
    // function: METH_NOARGS and METH_O pass two arguments, METH_VARARGS with METH_KEYWORDS three.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef container_methods[] = {
    {"items", method(container_items), METH_NOARGS,
     "items($self, /)\n--\n\n"
     "The items of the container in the order of the file, as dicts: kind ('picture', 'alpha map', "
     "'embedded file', 'unknown' or 'problem'), status (None, or the library's phrase for what the walk "
     "found wrong) and status_code, where, frame_index, tag_index, tag_name and tag_name_bytes, extension, "
     "name_suffix, width, height, bytes_per_pixel, offset_x, offset_y, canvas_width, canvas_height, "
     "decoded_width, decoded_height, decoded_size, content_offset and content_size."},
    {"pixels_size", method(container_pixels_size), METH_VARARGS | METH_KEYWORDS,
     "pixels_size($self, /, index, format='native', stride=0, bottom_up=False)\n--\n\n"
     "The bytes that decode gives for the item in that layout."},
    {"decode", method(container_decode), METH_VARARGS | METH_KEYWORDS,
     "decode($self, /, index, format='native', stride=0, bottom_up=False)\n--\n\n"
     "A picture's or alpha map's rows as bytes (top row first unless bottom_up; format 'native' for the "
     "container's bytes, 'rgb8' or 'rgba8' for the library's conversions; stride 0 packs them), or an "
     "embedded file's bytes. Raises DecodeError for a damaged item, IndexError past the last one."},
    {"decode_into", method(container_decode_into), METH_VARARGS | METH_KEYWORDS,
     "decode_into($self, /, index, buffer, format='native', stride=0, bottom_up=False)\n--\n\n"
     "Decodes as decode does into a writable buffer; returns the bytes written."},
    {"_decode_into_image", method(container_decode_into_image), METH_VARARGS,
     "For the plugin: decode straight into a Pillow image core made by new_block."},
    {"_replace_pixels", method(container_replace_pixels), METH_VARARGS | METH_KEYWORDS,
     "_replace_pixels($self, /, index, width, height, format, data, stride=0)\n--\n\n"
     "For Container.replace: the picture or alpha map at index replaced by width * height pixels of the "
     "format ('native', 'rgb8' or 'rgba8') in data, top row first."},
    {"_replace_bytes", method(handle_replace_bytes<ContainerObject>), METH_VARARGS,
     "_replace_bytes($self, index, data, /)\n--\n\nFor Container.replace: the embedded file at index replaced."},
    {"to_bytes", method(handle_to_bytes<ContainerObject>), METH_NOARGS,
     "to_bytes($self, /)\n--\n\n"
     "The repacked container, as rorerar-pack writes it for the same edits; the original's bytes when "
     "nothing was replaced. The first call finishes the repacking: no item can be replaced after it. "
     "Raises ValueError with the programs' message for a refusal of the whole (a frame's pictures in "
     "different sizes, a picture past its canvas)."},
    {"_save_path", method(handle_save_path<ContainerObject>), METH_O,
     "_save_path($self, path, /)\n--\n\nFor Container.save: the repacked container written at path."},
    {"close", method(handle_close<ContainerObject>), METH_NOARGS,
     "close($self, /)\n--\n\n"
     "Frees the handle (once no other call uses it) and releases the buffer."},
    {nullptr, nullptr, 0, nullptr},
};

const char container_doc[] =
    "Container(data, edition='1.04', *, place_on_canvas=False, max_items=None, max_picture_bytes=None, "
    "max_entry_bytes=None, level=None, recompress=False)\n--\n\n"
    "An HG-3 or HG-2 container, walked once by the rorerar library; its\n"
    "items are then decoded on demand, in any order.\n\n"
    "data is any buffer (bytes, bytearray, memoryview, mmap ...): the\n"
    "library reads its memory without copying it, and the container holds\n"
    "its export until close(), so that it cannot be resized or closed under\n"
    "it. edition '1.04' (rorerar) gives every picture at its own size,\n"
    "'1.03' (rorerar-1.03) places every picture on its frame's canvas.\n\n"
    "The keyword arguments are the library's options; None keeps the\n"
    "library's default, and a value out of range raises ValueError:\n\n"
    "  place_on_canvas    every picture placed on its frame's canvas and\n"
    "                     clipped to it, in either edition\n"
    "  max_items          most items that the walk records: 1 to 4294967295\n"
    "                     (65536); past them, an item of kind 'problem'\n"
    "  max_picture_bytes  largest picture (or canvas) and alpha map in bytes:\n"
    "                     1 or more (4294967295); a larger one is an item\n"
    "                     whose status is 'picture exceeds the size limit'\n"
    "  max_entry_bytes    largest inflated archive entry: 1 or more (of no\n"
    "                     use in a container)\n"
    "  level              the compression level of what replace() encodes:\n"
    "                     0 to 12 (6), as rorerar-pack's --level\n"
    "  recompress         every picture and alpha map encoded anew when the\n"
    "                     container is repacked (rorerar-pack's --recompress)\n\n"
    "Bytes that are no container raise ValueError with the library's phrase.";

const char archive_doc[] =
    "Archive(data, *, place_on_canvas=False, max_items=None, max_picture_bytes=None, max_entry_bytes=None, "
    "level=None, recompress=False)\n--\n\n"
    "A ZT archive, whose entry headers the rorerar library walks once; the\n"
    "entries are then inflated on demand.\n\n"
    "data is any buffer, whose export the archive holds until close(), as\n"
    "Container's does. The keyword arguments are the library's options,\n"
    "checked as Container checks them (None keeps the default, a value out\n"
    "of range raises ValueError); of them an archive uses max_entry_bytes,\n"
    "the largest inflated entry in bytes (1 or more; 4294967295): an entry\n"
    "declared larger that inflates to more raises DecodeError on inflate().\n"
    "level and recompress are those of repacking, as for Container.";

PyGetSetDef container_getset[] = {
    {"is_hg2", reinterpret_cast<getter>(container_is_hg2), nullptr, "Whether the container is an HG-2 file.",
     nullptr},
    {"closed", reinterpret_cast<getter>(handle_closed<ContainerObject>), nullptr, "Whether close() was called.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Works as container_init does, but without an edition, and data is the one argument that may be
// given by position. The entry limit is kept in the object because archive_inflate needs it to
// bound the memory it takes.
int archive_init(ArchiveObject* self, PyObject* args, PyObject* kwargs)
{
    static const char* keywords[] = {"data",  "place_on_canvas", "max_items", "max_picture_bytes", "max_entry_bytes",
                                     "level", "recompress",      nullptr};
    PyObject* data = nullptr;
    OptionArguments arguments;
    PyObject* level = Py_None;
    int recompress = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$pOOOOp", const_cast<char**>(keywords), &data,
                                     &arguments.place_on_canvas, &arguments.max_items, &arguments.max_picture_bytes,
                                     &arguments.max_entry_bytes, &level, &recompress))
        return -1;
    rorerar_options options;
    if (!read_options(arguments, options) || !read_repack_options(level, recompress, self->state) ||
        !begin_init(self, data))
        return -1;
    self->max_entry_bytes = options.max_entry_bytes;
    const void* bytes = self->state.view.buf;
    const size_t size = size_t(self->state.view.len);
    rorerar_archive* archive = nullptr;
    rorerar_result result;
    Py_BEGIN_ALLOW_THREADS
    result = rorerar_archive_open_memory(bytes, size, &options, &archive);
    Py_END_ALLOW_THREADS
    self->archive = archive;
    return end_init(self, result);
}

PyObject* archive_entries(ArchiveObject* self, PyObject*)
{
    Use use(self);
    if (!use)
        return nullptr;
    const size_t count = rorerar_archive_entry_count(self->archive);
    PyObject* list = PyList_New(Py_ssize_t(count));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        rorerar_entry entry;
        PyObject* dict = nullptr;
        if (rorerar_archive_get_entry(self->archive, i, &entry) == RORERAR_OK)
            dict = Py_BuildValue("{s:I,s:y,s:N,s:I,s:I,s:K}", "index", entry.index, "name", entry.name, "status",
                                 status_object(entry.status), "packed_size", entry.packed_size, "unpacked_size",
                                 entry.unpacked_size, "data_offset",
                                 static_cast<unsigned long long>(entry.data_offset));
        else
            PyErr_SetString(PyExc_RuntimeError, "an entry could not be read");
        if (!dict) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, Py_ssize_t(i), dict);
    }
    return list;
}

// Up to this size an entry's buffer is taken at once for the most that the
// entry may hold; above it, the library first counts what the entry really
// inflates to, so that a declared size far above what the stream holds
// (4 GiB for 1000 bytes) takes no memory.
constexpr uint64_t direct_capacity = uint64_t(1) << 20;

// Chooses a capacity, inflates into a bytes object of that length and cuts it to what came out. An
// entry declared as 5000 bytes gets 5000 at once; if 4200 come out, the object shrinks to 4200.
// One declared as 3 MiB is above direct_capacity, 1048576, so its real size is counted before any
// buffer is taken.
PyObject* archive_inflate(ArchiveObject* self, PyObject* arg)
{
    const Py_ssize_t index = PyLong_AsSsize_t(arg);
    if (index == -1 && PyErr_Occurred())
        return nullptr;
    Use use(self);
    if (!use)
        return nullptr;
    rorerar_entry entry;
    if (index < 0 || rorerar_archive_get_entry(self->archive, size_t(index), &entry) != RORERAR_OK) {
        PyErr_SetString(PyExc_IndexError, "no such entry");
        return nullptr;
    }
    if (entry.status != RORERAR_OK)
        return raise(PyExc_OSError, entry.status);
    // With a limit of 1000 and a declared size of 5000 the buffer is 1000 bytes; an entry without
    // packed bytes has nothing to inflate and gets 0.
    uint64_t capacity = entry.packed_size ? std::min<uint64_t>(entry.unpacked_size, self->max_entry_bytes) : 0;
    rorerar_result result = RORERAR_OK;
    if (capacity > direct_capacity) {
        size_t counted = 0;
        Py_BEGIN_ALLOW_THREADS
        result = rorerar_archive_inflated_size(self->archive, size_t(index), &counted);
        Py_END_ALLOW_THREADS
        if (result != RORERAR_OK)
            return raise(PyExc_OSError, result);
        capacity = counted;
    }
    if (capacity > uint64_t(PY_SSIZE_T_MAX))
        return PyErr_NoMemory();
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(capacity));
    if (!bytes)
        return nullptr;
    char* out = PyBytes_AS_STRING(bytes);
    size_t size = 0;
    Py_BEGIN_ALLOW_THREADS
    result = rorerar_archive_inflate(self->archive, size_t(index), out, size_t(capacity), &size);
    Py_END_ALLOW_THREADS
    if (result != RORERAR_OK) {
        Py_DECREF(bytes);
        return raise(PyExc_OSError, result);
    }
    // On failure _PyBytes_Resize frees the object, sets bytes to null and raises MemoryError, so
    // there is nothing to drop here. Resizing is allowed because no other code holds the object
    // yet.
    if (size != size_t(capacity) && _PyBytes_Resize(&bytes, Py_ssize_t(size)) < 0)
        return nullptr;
    return bytes;
}

PyMethodDef archive_methods[] = {
    {"entries", method(archive_entries), METH_NOARGS,
     "entries($self, /)\n--\n\n"
     "The entries of the archive in their order, as dicts: index, name (bytes, as stored), status (None, or "
     "the library's phrase), packed_size, unpacked_size (as declared) and data_offset."},
    {"inflate", method(archive_inflate), METH_O,
     "inflate($self, index, /)\n--\n\n"
     "The entry's inflated bytes. The memory taken is that of the bytes the entry really inflates to, "
     "however large its declared size; raises DecodeError for a damaged or cut entry, or one past "
     "max_entry_bytes, IndexError past the last entry."},
    {"_replace_bytes", method(handle_replace_bytes<ArchiveObject>), METH_VARARGS,
     "_replace_bytes($self, index, data, /)\n--\n\nFor Archive.replace: the entry at index replaced."},
    {"to_bytes", method(handle_to_bytes<ArchiveObject>), METH_NOARGS,
     "to_bytes($self, /)\n--\n\n"
     "The repacked archive, as zadero-pack writes it for the same edits; the original's bytes when nothing "
     "was replaced. The first call finishes the repacking: no entry can be replaced after it."},
    {"_save_path", method(handle_save_path<ArchiveObject>), METH_O,
     "_save_path($self, path, /)\n--\n\nFor Archive.save: the repacked archive written at path."},
    {"close", method(handle_close<ArchiveObject>), METH_NOARGS,
     "close($self, /)\n--\n\n"
     "Frees the handle (once no other call uses it) and releases the buffer."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef archive_getset[] = {
    {"closed", reinterpret_cast<getter>(handle_closed<ArchiveObject>), nullptr, "Whether close() was called.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* module_version(PyObject*, PyObject*)
{
    return PyUnicode_FromString(rorerar_version());
}

PyObject* module_describe(PyObject*, PyObject* arg)
{
    const long code = PyLong_AsLong(arg);
    if (code == -1 && PyErr_Occurred())
        return nullptr;
    return PyUnicode_FromString(rorerar_describe(rorerar_result(int(code))));
}

// For rorerar.open, which checks its options before Pillow reads the file:
// the errors of Container's options, or None.
PyObject* module_check_options(PyObject*, PyObject* args, PyObject* kwargs)
{
    static const char* keywords[] = {"place_on_canvas", "max_items", "max_picture_bytes", "max_entry_bytes",
                                     nullptr};
    OptionArguments arguments;
    // Dropped on return: what counts is the exception that read_options sets. level and recompress
    // are not among the keywords, so passing them here raises TypeError.
    rorerar_options options;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$pOOO", const_cast<char**>(keywords),
                                     &arguments.place_on_canvas, &arguments.max_items, &arguments.max_picture_bytes,
                                     &arguments.max_entry_bytes) ||
        !read_options(arguments, options))
        return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef module_methods[] = {
    {"_check_options", method(module_check_options), METH_VARARGS | METH_KEYWORDS,
     "_check_options(*, place_on_canvas=False, max_items=None, max_picture_bytes=None, max_entry_bytes=None)\n--\n\n"
     "Raises what Container raises for these options; for rorerar.open."},
    {"version", module_version, METH_NOARGS, "version()\n--\n\nThe version of the rorerar library, such as '0.6.0'."},
    {"describe", module_describe, METH_O,
     "describe(code, /)\n--\n\nThe library's phrase for a result code, the one that the programs print."},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says that the module keeps its state in globals, here decode_error, rather than in memory
// of each module object.
PyModuleDef module = {PyModuleDef_HEAD_INIT, "_rorerar", "The rorerar kit's decoder.", -1, module_methods,
                      nullptr, nullptr, nullptr, nullptr};

// A type from its slots; a new reference, or null.
PyObject* make_type(const char* name, const char* doc, int size, destructor dealloc, initproc init,
                    PyMethodDef* methods, PyGetSetDef* getset)
{
    // The slot array and the spec may be locals because PyType_FromSpec reads them during the
    // call. The method and getset tables they point to are not copied and must outlive the type,
    // as the file's static ones do.
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(doc)},
        {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
        {Py_tp_init, reinterpret_cast<void*>(init)},
        {Py_tp_methods, methods},
        {Py_tp_getset, getset},
        {0, nullptr},
    };
    // The package's Container and Archive add the Pillow side of repacking.
    PyType_Spec type = {name, size, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, slots};
    return PyType_FromSpec(&type);
}

// Takes over the caller's reference whatever happens: PyModule_AddObject steals it on success
// only, so on failure it is dropped here. A null object counts as a failure whose exception is
// already set, so the result of make_type can be passed straight in.
bool add_object(PyObject* module, const char* name, PyObject* object)
{
    if (!object)
        return false;
    if (PyModule_AddObject(module, name, object) < 0) {
        Py_DECREF(object);
        return false;
    }
    return true;
}

} // namespace

// Python finds this function by its name, PyInit_ and the last part of the module's name. Returns
// the new module, or null with an exception set.
PyMODINIT_FUNC PyInit__rorerar(void)
{
    PyObject* m = PyModule_Create(&module);
    if (!m)
        return nullptr;
    decode_error = PyErr_NewExceptionWithDoc("rorerar._rorerar.DecodeError",
                                             "An item or entry that cannot be decoded; code is the library's "
                                             "result, str() its phrase.",
                                             PyExc_OSError, nullptr);
    if (decode_error)
        Py_INCREF(decode_error); // one for the module, one kept here
    const struct {
        const char* name;
        int value;
    } codes[] = {
        {"TRUNCATED", RORERAR_TRUNCATED},
        {"TOO_MANY_ITEMS", RORERAR_TOO_MANY_ITEMS},
    };
    // The chain stops at the first failure, so no type is made once an earlier step has set an
    // exception; the loop over codes then adds nothing, and the half-filled module is dropped.
    bool ok = add_object(m, "DecodeError", decode_error) &&
              add_object(m, "Container",
                         make_type("rorerar._rorerar.Container", container_doc, sizeof(ContainerObject),
                                   reinterpret_cast<destructor>(handle_dealloc<ContainerObject>),
                                   reinterpret_cast<initproc>(container_init), container_methods, container_getset)) &&
              add_object(m, "Archive",
                         make_type("rorerar._rorerar.Archive", archive_doc, sizeof(ArchiveObject),
                                   reinterpret_cast<destructor>(handle_dealloc<ArchiveObject>),
                                   reinterpret_cast<initproc>(archive_init), archive_methods, archive_getset));
    for (const auto& code : codes)
        ok = ok && PyModule_AddIntConstant(m, code.name, code.value) == 0;
    if (!ok) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
