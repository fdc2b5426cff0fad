# Sourced first by a script that runs Windows programs: runs the script again with the
# randomization of its processes' address space turned off, which all its programs inherit.
#
# Wine as packaged here has no preloader, so a Windows program's process claims the memory that
# Windows keeps at fixed addresses only after Linux has placed the process's own. Wine's loader
# sits at 0x7d000000, and with randomization its heap starts anywhere in the 1 GiB above it,
# which takes in the shared user data page at 0x7ffe0000: about one start in several thousand
# then ended at once with status 1 and, with Wine's error channel off, no word ("failed to map the
# shared user data: c0000018"). Without randomization the heap starts right after the loader.
if [ $((0x$(cat /proc/self/personality) & 0x0040000)) -eq 0 ]; then
  exec setarch "$(uname -m)" --addr-no-randomize "$0" "$@"
fi
