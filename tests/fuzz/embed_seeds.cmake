# cmake -DSEEDS_DIR=... -DOUTPUT=... -P embed_seeds.cmake: writes the seed files as a C++
# table of byte strings (every byte as a hexadecimal escape, so any content survives).
file(GLOB seed_files LIST_DIRECTORIES false ${SEEDS_DIR}/*)
list(SORT seed_files)
set(table "")
foreach(seed_file ${seed_files})
  get_filename_component(name ${seed_file} NAME)
  file(READ ${seed_file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND table "        {\"${name}\", std::string(\"${escaped}\", ${size})},\n")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from tests/fuzz/seeds by embed_seeds.cmake.
#include \"tests/fuzz/fuzz_seeds.h\"

const std::vector<CFuzzSeed>& FuzzSeeds()
{
    static const std::vector<CFuzzSeed> seeds = {
${table}    };
    return seeds;
}
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
