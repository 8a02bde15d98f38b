// rorerar._rorerar: the C library's handles as Python objects, for the
// Pillow plugin in rorerar/__init__.py.
//
//   Container(data: bytes, edition="1.04")  an HG-3 or HG-2 file's bytes
//       .is_hg2, .items() -> [dict], .decode(index) -> bytes
//   Archive(data: bytes)                     a ZT archive's bytes
//       .entries() -> [dict], .inflate(index) -> bytes
//
// A container that cannot be opened raises ValueError, an item or entry
// that cannot be decoded OSError, both with the library's phrase.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>

#include "rorerar.h"

namespace {

PyObject* raise(PyObject* type, rorerar_result result)
{
    if (result == RORERAR_OUT_OF_MEMORY)
        return PyErr_NoMemory();
    PyErr_SetString(type, rorerar_describe(result));
    return nullptr;
}

// The bytes object stays referenced by the handle, which borrows its buffer.
struct ContainerObject {
    PyObject_HEAD
    PyObject* data;
    rorerar_image* image;
};

struct ArchiveObject {
    PyObject_HEAD
    PyObject* data;
    rorerar_archive* archive;
};

const char* kind_name(rorerar_kind kind)
{
    switch (kind) {
    case RORERAR_PICTURE: return "picture";
    case RORERAR_ALPHA_MAP: return "alpha map";
    case RORERAR_EMBEDDED_FILE: return "embedded file";
    case RORERAR_UNKNOWN: return "unknown";
    case RORERAR_PROBLEM: return "problem";
    }
    return "unknown";
}

int container_init(ContainerObject* self, PyObject* args, PyObject* kwargs)
{
    static const char* keywords[] = {"data", "edition", nullptr};
    PyObject* data = nullptr;
    const char* edition = "1.04";
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "S|s", const_cast<char**>(keywords), &data, &edition))
        return -1;
    rorerar_options options;
    rorerar_default_options(&options);
    if (std::strcmp(edition, "1.03") == 0) {
        options.edition = RORERAR_EDITION_1_03;
    } else if (std::strcmp(edition, "1.04") != 0) {
        PyErr_SetString(PyExc_ValueError, "edition must be \"1.04\" or \"1.03\"");
        return -1;
    }
    rorerar_image* image = nullptr;
    const rorerar_result result =
        rorerar_open_memory(PyBytes_AS_STRING(data), size_t(PyBytes_GET_SIZE(data)), &options, &image);
    if (result != RORERAR_OK) {
        raise(PyExc_ValueError, result);
        return -1;
    }
    rorerar_close(self->image);
    Py_XDECREF(self->data);
    Py_INCREF(data);
    self->data = data;
    self->image = image;
    return 0;
}

void container_dealloc(ContainerObject* self)
{
    rorerar_close(self->image);
    Py_XDECREF(self->data);
    // Instances of a heap type hold a reference to it.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(reinterpret_cast<PyObject*>(self));
    Py_DECREF(type);
}

bool require_open(const void* handle)
{
    if (handle)
        return true;
    PyErr_SetString(PyExc_ValueError, "not opened");
    return false;
}

PyObject* container_is_hg2(ContainerObject* self, void*)
{
    if (!require_open(self->image))
        return nullptr;
    return PyBool_FromLong(rorerar_is_hg2(self->image));
}

// None, or the phrase of a result; a new reference.
PyObject* status_object(rorerar_result status)
{
    if (status == RORERAR_OK) {
        Py_INCREF(Py_None);
        return Py_None;
    }
    return PyUnicode_FromString(rorerar_describe(status));
}

PyObject* item_dict(const rorerar_item& item)
{
    return Py_BuildValue("{s:s,s:N,s:s,s:I,s:I,s:s,s:s,s:s,s:I,s:I,s:I,s:i,s:i,s:I,s:I,s:I,s:I,s:K,s:K,s:K}",
                         "kind", kind_name(item.kind), "status", status_object(item.status), "where", item.where,
                         "frame_index", item.frame_index, "tag_index", item.tag_index, "tag_name", item.tag_name,
                         "extension", item.extension, "name_suffix", item.name_suffix, "width", item.width,
                         "height", item.height, "bytes_per_pixel", item.bytes_per_pixel, "offset_x", item.offset_x,
                         "offset_y", item.offset_y, "canvas_width", item.canvas_width, "canvas_height",
                         item.canvas_height, "decoded_width", item.decoded_width, "decoded_height",
                         item.decoded_height, "decoded_size", static_cast<unsigned long long>(item.decoded_size),
                         "content_offset", static_cast<unsigned long long>(item.content_offset), "content_size",
                         static_cast<unsigned long long>(item.content_size));
}

PyObject* container_items(ContainerObject* self, PyObject*)
{
    if (!require_open(self->image))
        return nullptr;
    const size_t count = rorerar_item_count(self->image);
    PyObject* list = PyList_New(Py_ssize_t(count));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        rorerar_item item;
        rorerar_get_item(self->image, i, &item);
        PyObject* dict = item_dict(item);
        if (!dict) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, Py_ssize_t(i), dict);
    }
    return list;
}

PyObject* container_decode(ContainerObject* self, PyObject* arg)
{
    if (!require_open(self->image))
        return nullptr;
    const Py_ssize_t index = PyLong_AsSsize_t(arg);
    if (index == -1 && PyErr_Occurred())
        return nullptr;
    rorerar_item item;
    rorerar_result result = index < 0 ? RORERAR_NO_SUCH_ITEM : rorerar_get_item(self->image, size_t(index), &item);
    if (result == RORERAR_NO_SUCH_ITEM) {
        PyErr_SetString(PyExc_IndexError, "no such item");
        return nullptr;
    }
    if (result == RORERAR_OK)
        result = item.status;
    if (result != RORERAR_OK)
        return raise(PyExc_OSError, result);
    if (item.decoded_size > uint64_t(PY_SSIZE_T_MAX))
        return PyErr_NoMemory();
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(item.decoded_size));
    if (!bytes)
        return nullptr;
    char* out = PyBytes_AS_STRING(bytes);
    Py_BEGIN_ALLOW_THREADS
    result = rorerar_decode(self->image, size_t(index), out, size_t(item.decoded_size));
    Py_END_ALLOW_THREADS
    if (result != RORERAR_OK) {
        Py_DECREF(bytes);
        return raise(PyExc_OSError, result);
    }
    return bytes;
}

PyMethodDef container_methods[] = {
    {"items", reinterpret_cast<PyCFunction>(container_items), METH_NOARGS,
     "The items of the container in the order of the file, as dicts."},
    {"decode", reinterpret_cast<PyCFunction>(container_decode), METH_O,
     "decode(index) -> bytes: a picture's or alpha map's rows, top row first, or an embedded file."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef container_getset[] = {
    {"is_hg2", reinterpret_cast<getter>(container_is_hg2), nullptr, "Whether the container is an HG-2 file.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

int archive_init(ArchiveObject* self, PyObject* args, PyObject* kwargs)
{
    static const char* keywords[] = {"data", nullptr};
    PyObject* data = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "S", const_cast<char**>(keywords), &data))
        return -1;
    rorerar_archive* archive = nullptr;
    const rorerar_result result =
        rorerar_archive_open_memory(PyBytes_AS_STRING(data), size_t(PyBytes_GET_SIZE(data)), nullptr, &archive);
    if (result != RORERAR_OK) {
        raise(PyExc_ValueError, result);
        return -1;
    }
    rorerar_archive_close(self->archive);
    Py_XDECREF(self->data);
    Py_INCREF(data);
    self->data = data;
    self->archive = archive;
    return 0;
}

void archive_dealloc(ArchiveObject* self)
{
    rorerar_archive_close(self->archive);
    Py_XDECREF(self->data);
    // Instances of a heap type hold a reference to it.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(reinterpret_cast<PyObject*>(self));
    Py_DECREF(type);
}

PyObject* archive_entries(ArchiveObject* self, PyObject*)
{
    if (!require_open(self->archive))
        return nullptr;
    const size_t count = rorerar_archive_entry_count(self->archive);
    PyObject* list = PyList_New(Py_ssize_t(count));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        rorerar_entry entry;
        rorerar_archive_get_entry(self->archive, i, &entry);
        PyObject* dict = Py_BuildValue("{s:I,s:y,s:N,s:I,s:I}", "index", entry.index, "name", entry.name, "status",
                                       status_object(entry.status), "packed_size", entry.packed_size,
                                       "unpacked_size", entry.unpacked_size);
        if (!dict) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, Py_ssize_t(i), dict);
    }
    return list;
}

PyObject* archive_inflate(ArchiveObject* self, PyObject* arg)
{
    if (!require_open(self->archive))
        return nullptr;
    const Py_ssize_t index = PyLong_AsSsize_t(arg);
    if (index == -1 && PyErr_Occurred())
        return nullptr;
    if (index < 0 || size_t(index) >= rorerar_archive_entry_count(self->archive)) {
        PyErr_SetString(PyExc_IndexError, "no such entry");
        return nullptr;
    }
    // The size first, then the bytes.
    size_t size = 0;
    rorerar_result result;
    Py_BEGIN_ALLOW_THREADS
    result = rorerar_archive_inflate(self->archive, size_t(index), nullptr, 0, &size);
    Py_END_ALLOW_THREADS
    if (result != RORERAR_OK && result != RORERAR_BUFFER_TOO_SMALL)
        return raise(PyExc_OSError, result);
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(size));
    if (!bytes || size == 0)
        return bytes;
    char* out = PyBytes_AS_STRING(bytes);
    Py_BEGIN_ALLOW_THREADS
    result = rorerar_archive_inflate(self->archive, size_t(index), out, size, &size);
    Py_END_ALLOW_THREADS
    if (result != RORERAR_OK) {
        Py_DECREF(bytes);
        return raise(PyExc_OSError, result);
    }
    return bytes;
}

PyMethodDef archive_methods[] = {
    {"entries", reinterpret_cast<PyCFunction>(archive_entries), METH_NOARGS,
     "The entries of the archive in their order, as dicts."},
    {"inflate", reinterpret_cast<PyCFunction>(archive_inflate), METH_O, "inflate(index) -> bytes"},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* module_version(PyObject*, PyObject*)
{
    return PyUnicode_FromString(rorerar_version());
}

PyMethodDef module_methods[] = {
    {"version", module_version, METH_NOARGS, "The version of the rorerar library."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT, "_rorerar", "The rorerar kit's decoder.", -1, module_methods,
                      nullptr, nullptr, nullptr, nullptr};

// A type from its slots; a new reference, or null.
PyObject* make_type(const char* name, int size, destructor dealloc, initproc init, PyMethodDef* methods,
                    PyGetSetDef* getset)
{
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
        {Py_tp_init, reinterpret_cast<void*>(init)},
        {Py_tp_methods, methods},
        {getset ? Py_tp_getset : 0, getset},
        {0, nullptr},
    };
    PyType_Spec type = {name, size, 0, Py_TPFLAGS_DEFAULT, slots};
    return PyType_FromSpec(&type);
}

bool add_type(PyObject* module, const char* name, PyObject* type)
{
    if (!type)
        return false;
    if (PyModule_AddObject(module, name, type) < 0) {
        Py_DECREF(type);
        return false;
    }
    return true;
}

} // namespace

PyMODINIT_FUNC PyInit__rorerar(void)
{
    PyObject* m = PyModule_Create(&module);
    if (!m)
        return nullptr;
    if (!add_type(m, "Container",
                  make_type("rorerar._rorerar.Container", sizeof(ContainerObject),
                            reinterpret_cast<destructor>(container_dealloc), reinterpret_cast<initproc>(container_init),
                            container_methods, container_getset)) ||
        !add_type(m, "Archive",
                  make_type("rorerar._rorerar.Archive", sizeof(ArchiveObject),
                            reinterpret_cast<destructor>(archive_dealloc), reinterpret_cast<initproc>(archive_init),
                            archive_methods, nullptr))) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
