"""Prints where packages go under an install prefix for this interpreter.

The first directory on the interpreter's own search path that lies under
the prefix wins (so Debian's dist-packages); otherwise the standard
site-packages below the prefix, which then needs PYTHONPATH. Used by
`cmake --install`.
"""
import os
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
for entry in sys.path:
    entry = os.path.abspath(entry) if entry else ""
    relative = os.path.relpath(entry, prefix) if entry else ".."
    # lib*/ directly under the prefix: /usr/local/lib/... is not /usr's.
    if entry.endswith(("site-packages", "dist-packages")) and relative.startswith("lib"):
        print(relative)
        break
else:
    path = sysconfig.get_path("purelib", "posix_prefix" if os.name == "posix" else "nt",
                              vars={"base": prefix, "platbase": prefix})
    print(os.path.relpath(path, prefix))
    sys.stderr.write(f"tamrak: {prefix} is not on {sys.executable}'s search path; "
                     f"set PYTHONPATH={path} to use the package\n")
