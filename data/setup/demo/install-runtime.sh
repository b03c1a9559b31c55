#!/bin/sh
# The demonstration component's installer: it records that the runtime is
# installed in the folder it is given, which the component's installed
# check looks at.
set -e
folder="${1:-${TMPDIR:-/tmp}/}"
echo "Installing the Quarlex demonstration runtime into $folder"
date > "${folder%/}/quarlex-demo-runtime.installed"
exit 0
