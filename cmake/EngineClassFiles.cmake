# Writes the table of the engine's own class files that the start-up holds a game's Java/ against:
# each class file of the build's Java/ folder with the SHA-256 of its bytes.
#   cmake -DCLASSES=<the build's Java folder> -DOUTPUT=<EngineClassFiles.cpp> -P EngineClassFiles.cmake
file(GLOB classes RELATIVE "${CLASSES}" "${CLASSES}/*.class")
list(SORT classes)
set(rows "")
foreach(file IN LISTS classes)
    file(SHA256 "${CLASSES}/${file}" digest)
    string(REGEX REPLACE "\\.class$" "" name "${file}")
    string(APPEND rows "    {\"${name}\", \"${digest}\"},\n")
endforeach()
list(LENGTH classes count)
file(WRITE "${OUTPUT}" "// Made by the build (cmake/EngineClassFiles.cmake) from the class files it compiled into its Java/.
#include \"app/EngineClassFiles.h\"

const SEngineClassFile g_aEngineClassFiles[] = {
${rows}    {nullptr, nullptr},
};
const size_t g_uEngineClassFileCount = ${count};
")
