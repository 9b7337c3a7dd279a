# Sourced by the package scripts: what makes two builds of one commit give the same bytes.
#
#   SOURCE_DATE_EPOCH  the commit's time (unless set): every time stamp in a package is this one
#   bk_repro_flags     -ffile-prefix-map for the source and the build folder, so neither path
#                      reaches the program (assertions, __FILE__, debug information)
#
# Expects the working directory to be the top of the tree and $dir the build folder.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
# The folders CPack stages, and so the package's own, take their modes from the umask.
umask 022
mkdir -p "$dir"
# The build folder's map comes last: GCC takes the last option that matches, and the build folder
# may lie inside the source tree.
bk_repro_flags="-ffile-prefix-map=$PWD=. -ffile-prefix-map=$(cd "$dir" && pwd)=build"
