// A modified-fields file ("FieldsDump.txt") loaded by the parameter editor: each line split into
// its reference and value and run as an assignment (no Java objects here, so each is refused).
#include "FuzzSupport.h"

#include "script/Script.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("fuzz-fields.txt", data, size);

    CParamEditor& editor = CParamEditor::Instance();
    editor.Reset();
    editor.ExecuteCommand("!load fuzz-fields.txt");
    std::string className, fieldName, objectName;
    CParamEditor::SplitReference(std::string(reinterpret_cast<const char*>(data), size), className, fieldName,
                                 objectName);
    editor.Reset();
    return 0;
}
