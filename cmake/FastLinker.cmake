# lld links the large debug binaries (the test suite, the benchmarks, the fuzz
# targets) several times faster than the default linker, which is most of
# what an incremental build waits for. Taken when the compiler can call it
# (scripts/install-deps.sh installs it for development); Windows builds keep
# their toolchain's own linker.
include(CheckLinkerFlag)
if(NOT WIN32)
  check_linker_flag(CXX "-fuse-ld=lld" TOLVO_LINKER_LLD)
  if(TOLVO_LINKER_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
