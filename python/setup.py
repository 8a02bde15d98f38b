"""Builds the Pillow plugin as a Python package, for pip:

    pip install ./python            (in the kit's folder)

The extension rorerar._rorerar carries the kit's decoder inside it: the C
library's sources (those of the library's objects in the CMake build, read
from the CMakeLists.txt files beside this folder) are compiled into it, so
that no installed librorerar is needed. It needs a C++17 compiler, Python's
headers (Debian: python3-dev) and zlib (zlib1g-dev); libdeflate
(libdeflate-dev) inflates faster and is used where it is found, as in the
CMake build. RORERAR_LIBDEFLATE=0 in the environment leaves it out, =1
requires it."""
import concurrent.futures
import os
import platform
import re
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

try:
    from setuptools.errors import CompileError, LinkError
except ImportError:  # setuptools before 59
    from distutils.errors import CompileError, LinkError

HERE = os.path.dirname(os.path.abspath(__file__))
KIT = os.path.dirname(HERE)

# The CMake targets whose objects make the C library (library/CMakeLists.txt,
# kit_objects: the decoding part and the repacking part), each in the folder
# of its CMakeLists.txt.
TARGETS = [
    ("library", "rorerar_api"),
    ("base", "kit_base"),
    ("inflate", "kit_inflate"),
    ("decode", "kit_decode"),
    ("containers", "kit_containers"),
    ("library", "rorerar_pack_api"),
    ("encode", "kit_encode"),
    ("output", "kit_output"),
]


def read(*parts):
    with open(os.path.join(KIT, *parts), encoding="utf-8") as file:
        return file.read()


def kit_sources():
    """The sources of the targets, and the compile options that their
    CMakeLists.txt gives single files (the AVX2 way, for x86 only)."""
    sources, options = [], {}
    x86 = re.match(r"x86_64|AMD64|amd64|i.86", platform.machine()) is not None
    for folder, target in TARGETS:
        text = re.sub(r"#[^\n]*", "", read(folder, "CMakeLists.txt"))
        found = re.search(r"add_library\(\s*%s\s+(?:STATIC|OBJECT)\s+([^)]*)\)" % target, text)
        if not found:
            raise RuntimeError(f"{folder}/CMakeLists.txt defines no library {target}")
        sources += [os.path.normpath(os.path.join(KIT, folder, name))
                    for name in found.group(1).split() if name.endswith(".cpp")]
        for name, flags in re.findall(r"set_source_files_properties\(\s*(\S+)\s+PROPERTIES\s+COMPILE_OPTIONS\s+"
                                      r"([^)]*)\)", text):
            if x86:
                options[os.path.join(KIT, folder, name)] = flags.split()
    return sources, options


def version():
    header = read("library", "include", "rorerar.h")
    return ".".join(re.search(r"#define RORERAR_VERSION_%s (\d+)" % part, header).group(1)
                    for part in ("MAJOR", "MINOR", "PATCH"))


SOURCES, SOURCE_OPTIONS = kit_sources()


class BuildExt(build_ext):
    """Compiles the sources in parallel, each with its own options, and
    links libdeflate where it is to be had."""

    def build_extension(self, ext):
        self.use_libdeflate(ext)
        compile_all = self.compiler.compile

        def compile(sources, output_dir=None, macros=None, include_dirs=None, debug=0, extra_preargs=None,
                    extra_postargs=None, depends=None):
            # The folders of the objects first: distutils makes them one
            # part at a time, which two threads must not do at once.
            for path in self.compiler.object_filenames(sources, output_dir=output_dir):
                os.makedirs(os.path.dirname(path) or ".", exist_ok=True)

            def one(source):
                return compile_all([source], output_dir, macros, include_dirs, debug, extra_preargs,
                                   list(extra_postargs or []) + SOURCE_OPTIONS.get(source, []), depends)

            jobs = min(8, os.cpu_count() or 1)
            with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
                return [obj for objects in pool.map(one, sources) for obj in objects]

        self.compiler.compile = compile
        try:
            super().build_extension(ext)
        finally:
            del self.compiler.compile

    def use_libdeflate(self, ext):
        wanted = os.environ.get("RORERAR_LIBDEFLATE", "")
        if wanted == "0":
            return
        if not self.links_libdeflate():
            if wanted == "1":
                raise RuntimeError("RORERAR_LIBDEFLATE=1, but libdeflate was not found: install libdeflate-dev")
            return
        ext.define_macros.append(("KIT_WITH_LIBDEFLATE", None))
        ext.libraries.append("deflate")

    def links_libdeflate(self):
        """Whether a program with libdeflate's header and library builds,
        tried in a folder of its own."""
        with tempfile.TemporaryDirectory() as scratch:
            probe = os.path.join(scratch, "probe.c")
            with open(probe, "w") as file:
                file.write("#include <libdeflate.h>\n"
                           "int main(void) { libdeflate_free_decompressor(libdeflate_alloc_decompressor()); }\n")
            try:
                objects = self.compiler.compile([probe], output_dir=scratch)
                self.compiler.link_executable(objects, os.path.join(scratch, "probe"), libraries=["deflate"])
            except (CompileError, LinkError):
                return False
        return True


setup(
    name="rorerar",
    version=version(),
    description="HG-3 and HG-2 images in Pillow, decoded by the rorerar kit's library",
    license="MIT",
    packages=["rorerar"],
    install_requires=["Pillow"],
    python_requires=">=3.7",
    ext_modules=[
        Extension(
            "rorerar._rorerar",
            sources=[os.path.join(HERE, "rorerar_module.cpp")] + SOURCES,
            include_dirs=[KIT, os.path.join(KIT, "library", "include")],
            # The library's functions stay inside the extension.
            define_macros=[("RORERAR_VERSION_STRING", '"%s"' % version())],
            libraries=["z"],
            extra_compile_args=["-std=c++17", "-fvisibility=hidden", "-fvisibility-inlines-hidden"],
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildExt},
    zip_safe=False,
)
