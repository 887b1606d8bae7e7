#!/bin/sh
# Debian's makensis for CPack, making a 64-bit installer: by default it makes a 32-bit stub, which a
# 64-bit-only wine cannot run and which would install into the 32-bit Program Files.
exec makensis "-XTarget amd64-unicode" "$@"
