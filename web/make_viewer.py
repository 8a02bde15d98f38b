"""Puts the viewer together as one page: web/viewer.html with its style, its
script, the license, and as the worker's source rorerar.js followed by the
encoders and the worker's script. The Content-Security-Policy allows nothing
but the page's own inline script and style (by their SHA-256), WebAssembly,
and the worker made from that source; the page fails the build if it reaches
400 KiB."""
import argparse
import base64
import hashlib
import html
import re
import sys

LIMIT = 400 * 1024


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode() + "'"


def main():
    parser = argparse.ArgumentParser()
    for name in ("page", "script", "style", "worker", "encoders", "module", "version", "license", "out"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    script = read(args.script)
    style = read(args.style)
    # The worker is a classic script: a page opened from the disk has no
    # origin, and Chromium refuses module workers there. The module's
    # exports become plain declarations.
    module = re.sub(r"^export (?=(async function|function|const|let|class) )", "", read(args.module), flags=re.M)
    if re.search(r"^\s*(export|import)\b", module, flags=re.M):
        sys.exit("make_viewer.py: rorerar.js has an export or import that a classic worker cannot take")
    worker = module + read(args.encoders) + read(args.worker)
    # A script element ends at the first "</script" whatever its type.
    for name, text in (("worker", worker), ("script", script)):
        if "</script" in text.lower():
            sys.exit(f"make_viewer.py: the {name} holds </script")
    csp = "; ".join([
        "default-src 'none'",
        f"script-src {digest(script)} 'wasm-unsafe-eval'",
        "worker-src blob:",
        f"style-src {digest(style)}",
        "img-src data:",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    page = read(args.page)
    # Placeholders are replaced once each, the large parts last, so that
    # nothing inside them is taken for a placeholder.
    for key, value in (("@CSP@", csp), ("@VERSION@", args.version), ("@LICENSE@", html.escape(read(args.license))),
                       ("@STYLE@", style), ("@SCRIPT@", script), ("@WORKER@", worker)):
        before, found, after = page.partition(key)
        if not found:
            sys.exit(f"make_viewer.py: {key} is not in {args.page}")
        page = before + value + after
    data = page.encode("utf-8")
    if len(data) >= LIMIT:
        sys.exit(f"make_viewer.py: the viewer is {len(data)} bytes, over 400 KiB")
    with open(args.out, "wb") as f:
        f.write(data)


main()
